// The configuration utility's size estimate of a backup set: the files the
// set includes, each counted once with its size, and the shadow-copy files
// of its components. The totals live in the set (BackupSet::countedPaths,
// countedSize, countedEntries, entrySize); the service never fills them.
//
// Users: the selection model, on its worker thread. Thread-safety: the set
// and the StatMachine belong to the calling thread.
#pragma once

#include "stores/config/stat_machine.h"
#include "stores/scan/scan_cache.h"
#include "stores/selection/backup_set.h"

// Counts the file when the set includes it (BackupSet::IncludesFile): its
// size is added the first time; a file that cannot be read is not counted.
// Returns whether the set includes the file.
bool CountFile(BackupSet& set, const wxString& path, StatMachine& attributes);
// Counts a shadow-copy file of the set once, by name.
void CountVssFile(BackupSet& set, const VssFileEntry& entry);
// Empties both counts.
void ResetCounts(BackupSet& set);
