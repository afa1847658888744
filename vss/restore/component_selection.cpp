/*
 * Walks the session's writers and marks the components that take part in a restore. Each addable
 * component is checked against the restore list, then selected in the session, and the outcome is
 * written into its flags for later steps to read. Choosing a component also chooses those below
 * it.
 */
#include "vss/restore/component_selection.h"

#include "runtime/log/log.h"
#include "vss/backup_sets/vss_folder_index.h"
#include "vss/restore/restore_status.h"

namespace {

constexpr VSS_WRITERRESTORE_ENUM kWriterNeverTakesPart = 1;

} // namespace

bool IsInRestoreList(const VssWriterInfo& writer, const VssRestoreList& restoreList, const wxString& componentName)
{
    // The empty list is tested first: it stands for a full restore, though a lookup in it would
    // find nothing.
    return restoreList.empty() || FindVssFolderEntry(restoreList, writer, componentName) != restoreList.end();
}

void SelectComponentsForRestore(VssBackup& session, const VssRestoreList& restoreList)
{
    for (VssWriterInfo& writer : session.GetWriters()) {
        for (size_t index = 0; index < writer.components.size(); ++index) {
            VssComponentInfo& component = writer.components[index];
            if (!writer.IsAddable(index))
                continue;
            if (!IsInRestoreList(writer, restoreList, component.componentName)) {
                LogInfo(" - Excluding writer '%s', component '%s' from restore", writer.writerName,
                        component.componentName);
                continue;
            }
            // For a writer that takes no part the session is not asked at all, and the component
            // is still marked so that its files are restored.
            if (writer.writerParticipation == kWriterNeverTakesPart ||
                session.SetSelectedForRestore(writer, component)) {
                LogInfo(" + Selected writer '%s', component '%s' for restore", writer.writerName,
                        component.componentName);
                component.added = true;
                component.chosen = true;
                // Scans the whole list, so subcomponents are found wherever they stand. They are
                // marked chosen but not added, since only the parent was selected in the session.
                for (size_t below = 0; below < writer.components.size(); ++below) {
                    if (!IsSubComponent(index, below, writer.components))
                        continue;
                    writer.components[below].chosen = true;
                    LogInfo("   + Implicitly including subcomponent '%s'", writer.components[below].componentName);
                }
                continue;
            }
            component.failed = true;
            // Refers to the SetSelectedForRestore call just made, so no other session call may
            // come between. Other errors leave the component's restore flags and status as they
            // were.
            if (session.GetLastResult() == VSS_E_OBJECT_NOT_FOUND) {
                component.restoreFlags |= kRestoreFlagNotFound;
                component.restoreStatus = kRestoreStatusNone;
            }
        }
    }
}
