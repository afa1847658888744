// simple.map in the Data folder: the backup sets of a run (its categories)
// and, for each file a set includes, the ids of those sets. It is uploaded
// with every backup as a metadata file and read back after restores to
// show backed-up files by set. This file owns the format:
//
//   CATEGORIES
//   <set id>:<flags in lower-case hex>|<set name>   per selected normal set
//   (empty line)
//   FILES
//   <path>|<set id>[,<set id>...]                     per map entry
//
// UTF-8, every line ended by "\r\n" (readers strip a trailing "\r"). Sets
// in configuration order, files in map order. Flags: 1 for a set without
// snapshot information; with a snapshot, 3 when the set's shadow-copy
// items made it into the snapshot and 7 when, besides, a writer of theirs
// failed. A "|" in a path is written as the drive map writes it in file
// names (platform/drives/name_encoding.h), so that it never reads as the
// separator.
//
// Thread-safety: runs on the backup run's thread.
#pragma once

#include "service/backup/backup_file_list.h"

#include <vector>

class VssBackup;
struct BackupSet;

// Writes the file anew. False, logged, when it cannot be created or written
// whole: no file is left then, so that neither a part of the map nor an
// earlier run's map is uploaded as this run's. snapshot may be null.
[[nodiscard]] bool WriteSimpleMap(const std::vector<BackupSet>& sets, FileToSetsMap& map, VssBackup* snapshot);
