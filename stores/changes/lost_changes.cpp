#include "stores/changes/lost_changes.h"

#include "runtime/log/log.h"
#include "runtime/settings/state_keys.h"

void ScheduleRescanForLostChanges(const wxString& reason)
{
    LogWarning("%s; the backup sets and the file system will be scanned again", reason);
    // Each value is written even when an earlier write failed.
    bool written = SetSetScan(true);
    written = SetFsScan(true) && written;
    written = SetRecoverFileStates(true) && written;
    if (!written)
        LogError("Failed to schedule the rescan after lost file changes");
}
