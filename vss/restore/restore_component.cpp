/*
 * Picks the way to restore one component and folds its result into that of its backup set.
 * RestoreComponent looks up the installed writer of the same class, whose restore method selects
 * the custom, registry or plain file path, and then reports the status to the session and the
 * component. RecordComponentResult reads the status and flags stored there, so it has to run after
 * RestoreComponent. Components that cannot be handled are flagged and end with status none instead
 * of stopping the restore.
 */
#include "vss/restore/restore_component.h"

#include "runtime/log/log.h"
#include "runtime/text/guid_text.h"
#include "vss/backup_sets/vss_folder_index.h"
#include "vss/restore/com_catalogue_restore.h"
#include "vss/restore/component_file_restore.h"
#include "vss/restore/registry_restore.h"
#include "vss/restore/sysvol_restore.h"

namespace {

constexpr VSS_RESTOREMETHOD_ENUM kCustomMethod = 7;

// Writer class ids as text; IsWriter compares them with the formatted GUID without regard to case.
const wxString kSysvolWriter = wxS("d76f5a28-3092-4589-ba48-2958fb88ce29");
const wxString kRegistryWriter = wxS("afbab4a2-367d-4d15-a586-71dbb18f8485");
const wxString kComCatalogueWriter = wxS("542da469-d3e1-473c-9f4f-7847f01fc64f");
const wxString kSystemWriter = wxS("f2436e37-09f5-41af-9b2a-4ca2435dbfd5");
const wxString kDirectoryWriter = wxS("b2014c9e-8711-4c5c-a5a9-3cf384484757");

bool IsWriter(const VssWriterInfo& writer, const wxString& classId)
{
    return FormatGuid(writer.writerClassId, false).IsSameAs(classId, false);
}

// Per-set outcome of one component: 2 all, 1 failed, 0 nothing.
std::int32_t Outcome(VSS_FILE_RESTORE_STATUS status)
{
    return status == kRestoreStatusAll ? 2 : status == kRestoreStatusFailed ? 1 : 0;
}

} // namespace

VSS_FILE_RESTORE_STATUS RestoreCustomComponent(const wxString& stagingDirectory, const VssWriterInfo& writer,
                                               VssComponentInfo& component, VssBackup& session,
                                               const VssWriterInfo& installed)
{
    if (IsWriter(writer, kSysvolWriter))
        return RestoreSysvol(session.IsAuthoritative(), component, installed, stagingDirectory);
    // RestoreComponent also calls RestoreRegistry directly, for the system writer's "Registry"
    // component, so a change to it affects both routes.
    if (IsWriter(writer, kRegistryWriter))
        return RestoreRegistry(component, installed, stagingDirectory);
    if (IsWriter(writer, kComCatalogueWriter))
        return RestoreComRegDb(component, installed, stagingDirectory);
    LogWarning("Writer %s requires an unimplemented custom restore method", writer.writerName);
    component.restoreFlags |= kRestoreFlagUnfitFiles;
    return kRestoreStatusNone;
}

VSS_FILE_RESTORE_STATUS RestoreComponent(const wxString& stagingDirectory, VssComponentInfo& component,
                                         VssBackup& session, const VssWriterInfo& writer)
{
    // The backed-up writer identifies the component and supplies the failure code; the installed
    // one decides how and where to restore. It is null when this machine has no such writer.
    const VssWriterInfo* installed = session.FindInstalledWriter(writer.writerClassId);
    VSS_FILE_RESTORE_STATUS status = kRestoreStatusNone;
    RestoreFileList files;
    if (!installed) {
        LogWarning("Writer %s is not installed; component '%s' is not restored", writer.writerName,
                   component.componentName);
        component.restoreFlags |= kRestoreFlagUnfitFiles;
    } else if (installed->restoreMethod == kCustomMethod) {
        // Tested before the system writer's special case, so an installed method of 7 takes
        // precedence over the component name.
        status = RestoreCustomComponent(stagingDirectory, writer, component, session, *installed);
    } else if (IsWriter(writer, kSystemWriter) && component.componentName == wxS("Registry")) {
        status = RestoreRegistry(component, *installed, stagingDirectory);
    } else if (installed->restoreMethod != 0) {
        // When no files can be collected the status stays none, without a flag being added here.
        if (CollectComponentRestoreFiles(files, component, *installed, stagingDirectory))
            status = RestoreComponentFiles(component, *installed, files);
    } else {
        LogWarning("Writer %s does not define a restore method", writer.writerName);
        component.restoreFlags |= kRestoreFlagUnfitFiles;
    }
    // Reached by every branch, so the session also hears about components that were skipped.
    session.SetFileRestoreStatus(writer, component, status);
    component.restoreStatus = status;
    // Adds to any restart flag the restore itself set, as RestoreRegistry does; an incomplete
    // restore does not ask for a restart here.
    if (status == kRestoreStatusAll && installed && installed->rebootRequired)
        component.restoreFlags |= kRestoreFlagReboot;
    if (status != kRestoreStatusAll && FAILED(writer.writerFailure))
        component.restoreFlags |=
            IsWriter(writer, kDirectoryWriter) ? kRestoreFlagDirectoryWriterFailed : kRestoreFlagWriterFailed;
    return status;
}

void RecordComponentResult(const VssFolderMap& folderMap, std::vector<VssSetResult>& results,
                           const VssWriterInfo& writer, const VssComponentInfo& component)
{
    // A component that no backup set asked for leaves the results unchanged.
    const auto set = FindVssFolderEntry(folderMap, writer, component.componentName);
    if (set == folderMap.end())
        return;
    const std::int32_t outcome = Outcome(component.restoreStatus);
    for (VssSetResult& result : results) {
        if (result.backupSetId != set->second)
            continue;
        // The first failure code stays; until one is recorded, each later component overwrites the
        // status.
        if (!FAILED(result.writerStatus))
            result.writerStatus = writer.writerFailure;
        result.restoreFlags |= static_cast<std::int32_t>(component.restoreFlags);
        // Two full restores stay 2 and two empty ones stay 0, while any mix gives 1: 2 then 0, or
        // 0 then 2. Once at 1 the set remains there.
        if (result.componentResult == 1 || outcome == 1)
            result.componentResult = 1;
        else if (result.componentResult == 0)
            result.componentResult = outcome != 0 ? 1 : 0;
        else
            result.componentResult = outcome == 2 ? 2 : 1;
        return;
    }
    results.push_back(VssSetResult{set->second, outcome, writer.writerFailure,
                                   static_cast<std::int32_t>(component.restoreFlags)});
}
