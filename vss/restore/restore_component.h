// Restoring one chosen component by its writer's restore method, and
// recording the outcome per backup set.
//
// The method, the service to stop, the need to restart and the places
// files may go are the installed writer's (the one of the same class on
// this machine); a component whose writer is not installed is not
// restored (restore flag 0x08).
//
// Thread-safety: runs on the VSS restore thread.
#pragma once

#include "stores/restores/vss_restore_db.h"
#include "vss/session/vss_backup.h"

#include <cstdint>
#include <map>
#include <vector>

// VSS folder text to the backup set that asked for it.
using VssFolderMap = std::map<wxString, std::int64_t>;

// Restores the component, tells the session its status, stores status and
// flags in the component and returns the status.
VSS_FILE_RESTORE_STATUS RestoreComponent(const wxString& stagingDirectory, VssComponentInfo& component,
                                         VssBackup& session, const VssWriterInfo& writer);

// A writer with the custom method (7): SYSVOL, registry hives or COM+
// catalogue by writer class; any other is not restored (flag 0x08).
VSS_FILE_RESTORE_STATUS RestoreCustomComponent(const wxString& stagingDirectory, const VssWriterInfo& writer,
                                               VssComponentInfo& component, VssBackup& session,
                                               const VssWriterInfo& installed);

// Folds the component's outcome into its set's result: 2 when all of the
// set's components were fully restored, 0 when none was restored, 1
// otherwise; writer status and flags gathered.
void RecordComponentResult(const VssFolderMap& folderMap, std::vector<VssSetResult>& results,
                           const VssWriterInfo& writer, const VssComponentInfo& component);
