// The backup history as the desktop programs show it: the runs recorded in
// state.dat with the totals of their files, newest first, and clearing it.
// Each run's files are read through its entry (HistoryEntry::GetDetailRows),
// which holds a connection only while its details are read.
//
// Users: the configuration utility's history panel and the status
// application's history window. Thread-safety: any thread; the entries
// belong to the thread that loaded them.
#pragma once

#include "stores/state/history_entry.h"

#include <memory>
#include <vector>

using HistoryEntries = std::vector<std::unique_ptr<HistoryEntry>>;

// Every run, newest first, with its totals. No history yet (state.dat
// without its history tables) gives none; on a database error (logged,
// unless the file was only busy) the runs read so far.
HistoryEntries LoadHistoryEntries();
// The one query LoadHistoryEntries runs, for a comparison with others.
const char* GetHistoryRunsQuery();

// Deletes every run with its details and file names in one transaction;
// false, logged, leaves the history as it was.
bool ClearHistory();
