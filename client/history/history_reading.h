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

#include <cstdint>
#include <memory>
#include <vector>

using HistoryEntries = std::vector<std::unique_ptr<HistoryEntry>>;

// Every run, newest first, with its totals. No history yet (state.dat
// without its history tables) gives none; on a database error (logged,
// unless the file was only busy) the runs read so far.
HistoryEntries LoadHistoryEntries();
// The one query LoadHistoryEntries runs, for a comparison with others.
const char* GetHistoryRunsQuery();

enum class HistoryFilter {
    Successful = 0, // result 0
    Failed = 1,     // any other result
    All = 2,
};
// The runs the filter takes, newest first, at most maximum of them (-1: no
// limit), with their opened totals and, when flagTotals, their prepared
// and uploaded totals; errors as for LoadHistoryEntries. LoadHistoryEntries
// is (All, true, -1).
HistoryEntries LoadFilteredHistoryEntries(HistoryFilter filter, bool flagTotals, int maximum);

// The files of run backupId that carry none of the flags 0x2 (uploaded),
// 0x20 and 0x400, and their patch sizes summed; 0 and 0 for a run without such files or an unknown run. False
// (logged) on a database error, count and size then 0.
bool LoadIncompleteStats(std::int64_t backupId, std::int64_t& count, std::int64_t& size);

// Deletes every run with its details and file names in one transaction;
// false, logged, leaves the history as it was.
bool ClearHistory();
