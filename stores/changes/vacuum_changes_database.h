// Gives the change journal's free pages back to the disk; the backup run
// calls it once per run, when sending starts. It holds the change journal's
// process-wide lock for its whole run, so it never runs during a pass.
//
// Thread-safety: safe from any thread.
#pragma once

#include "stores/database/database_file.h"

#include <cstdint>

// The vacuum rule of the journal-type databases: more than a quarter of the
// pages (free × 100 / pages, in whole percent) or more than 5 MiB is free.
// A file without pages is never due.
bool IsVacuumDue(std::int64_t pageSize, std::int64_t freePages, std::int64_t pages);

// Vacuums changes.dat when the rule says so; errors are logged.
void VacuumChangesDatabase(int busyTimeoutMs = kDatabaseBusyTimeout);
