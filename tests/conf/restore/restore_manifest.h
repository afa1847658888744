// The manifest the restore page's tests and screenshots browse: C:\docs
// with a.txt and c.txt and its sub-folder's b.txt, and the staged files of
// a system-state restore, backed up on 2024-03-01 at 14:00 and on
// 2024-03-05 at 10:15:05, 10:15:40 and 10:16:02, Central European time.
#pragma once

#include "tests/shell/namespace_fixture.h"

#include <cstdint>
#include <string>

constexpr std::int64_t Day1 = 1709298000;
constexpr std::int64_t At1015a = 1709630105;
constexpr std::int64_t At1015b = 1709630140;
constexpr std::int64_t At1016 = 1709630162;
inline const char kCentralEuropeanTime[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// SQL text for the sqlite3 program: the shell tests' layout with these rows.
inline std::string RestoreManifestSql()
{
    const auto version = [](int file, std::int64_t time, int size) {
        const std::string at = std::to_string(time);
        return "(" + std::to_string(file) + ", " + at + ", " + at + ", " + at + ", " + std::to_string(size) +
               ", -1, zeroblob(20), " + std::to_string(size) + ", 32)";
    };
    return std::string(kManifestSql) +
           "DELETE FROM files; DELETE FROM patches; DELETE FROM deleted_patches;"
           "INSERT INTO files(rowid, filename, checksum) VALUES (1, 'C:\\docs\\a.txt', 0),"
           " (2, 'C:\\docs\\c.txt', 0), (3, 'C:\\docs\\sub\\b.txt', 0), (4, 'VSS\\w.xml', 0),"
           " (5, 'conf.dat', 0), (6, 'simple.map', 0);"
           "INSERT INTO patches VALUES " +
           version(1, Day1, 1) + ", " + version(1, At1015a, 2) + ", " + version(1, At1016, 3) + ", " +
           version(2, Day1, 4) + ", " + version(3, At1015b, 5) + ", " + version(4, Day1, 6) + ", " +
           version(5, Day1, 7) + ", " + version(6, Day1, 8) + ";";
}
