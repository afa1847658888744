// The manifest the namespace tests browse, as SQL text for the sqlite3
// program.
#pragma once

#include <cstdint>

constexpr std::int64_t T1 = 1199145600; // 2008-01-01
constexpr std::int64_t T2 = 1230768000; // 2009-01-01
constexpr std::int64_t T3 = 1262304000; // 2010-01-01

// Drives C: and D:, a server root, a folder holding file9 and file10, a
// file with three versions whose newest is a deletion marker, a file whose
// history was moved to deleted_patches, and simple.map at T1 and T3.
inline const char kManifestSql[] = R"(
CREATE TABLE user (key TEXT NOT NULL PRIMARY KEY, value);
CREATE TABLE files (filename TEXT NOT NULL PRIMARY KEY, checksum INTEGER);
CREATE TABLE patches (file_id INTEGER NOT NULL, backuptime INTEGER NOT NULL, mtime INTEGER NOT NULL,
  ctime INTEGER NOT NULL, filesize INTEGER NOT NULL, compressedsize INTEGER NOT NULL, hash BLOB NOT NULL,
  patchsize INTEGER NOT NULL, attribs INTEGER NOT NULL, PRIMARY KEY (file_id, backuptime));
CREATE TABLE deleted_patches (file_id INTEGER NOT NULL, backuptime INTEGER NOT NULL, mtime INTEGER NOT NULL,
  ctime INTEGER NOT NULL, filesize INTEGER NOT NULL, compressedsize INTEGER NOT NULL, hash BLOB NOT NULL,
  patchsize INTEGER NOT NULL, attribs INTEGER NOT NULL, PRIMARY KEY (file_id, backuptime));
INSERT INTO files(rowid, filename, checksum) VALUES (1, 'C:\Users\me\report.doc', 0), (2, 'C:\Users\me\file9', 0),
  (3, 'C:\Users\me\file10', 0), (4, 'C:\Users\me\sub\deep.txt', 0), (5, 'D:\data\x.bin', 0),
  (6, '\\srv\share\s.txt', 0), (7, 'C:\Users\me\gone.txt', 0), (8, 'simple.map', 0);
INSERT INTO patches VALUES
  (1, 1199145600, 1199000000, 1198000000, 100, -1, zeroblob(20), 100, 32),
  (1, 1230768000, 1230000000, 1198000000, 120, 20, zeroblob(20), 20, 33),
  (1, 1262304000, 0, 0, -1, 0, zeroblob(20), 0, 0),
  (2, 1199145600, 1199000001, 1198000001, 9, -1, zeroblob(20), 9, 32),
  (3, 1230768000, 1230000002, 1198000002, 10, -1, zeroblob(20), 10, 32),
  (4, 1230768000, 1230000003, 1198000003, 5, -1, zeroblob(20), 5, 32),
  (5, 1199145600, 1199000004, 1198000004, 7, -1, zeroblob(20), 7, 32),
  (6, 1230768000, 1230000005, 1198000005, 3, -1, zeroblob(20), 3, 32),
  (8, 1199145600, 1199145600, 1199145600, 40, -1, X'1111111111111111111111111111111111111111', 40, 32),
  (8, 1262304000, 1262304000, 1262304000, 44, 4, X'2222222222222222222222222222222222222222', 4, 32);
INSERT INTO deleted_patches VALUES
  (7, 1199145600, 1199000006, 1198000006, 50, -1, zeroblob(20), 50, 32),
  (7, 1230768000, 0, 0, -1, 0, zeroblob(20), 0, 0);
)";

