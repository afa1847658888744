// What the change journal does when changes it held are gone (the file was
// damaged and created anew, or a pass failed to commit): the next backup
// run scans the backup sets and the file system again and the file states
// are recovered, so the changed files are found without the journal.
//
// Thread-safety: safe from any thread.
#pragma once

#include <wx/string.h>

// Sets the state values "set_scan", "fs_scan" and "recoverfilestates" and
// logs the reason given.
void ScheduleRescanForLostChanges(const wxString& reason);
