// The status window's summary of the history: the newest successful and
// failed backups with what the failed one left incomplete, and whether the
// user is to be told that no backup ran for too long. The Data folder is
// closed to users who are no administrators: for them the history and the
// manifest hold nothing, without errors (the panel marks the summary closed).
//
// Thread-safety: any thread.
#pragma once

#include "status/app/status_display.h"

HistorySummary ReadHistorySummary();
// No successful backup within the warning days, and the manifest's newest
// backup (when it knows one) is at least that many whole days before now.
bool IsBackupOverdue(const HistorySummary& summary, const wxDateTime& now);
