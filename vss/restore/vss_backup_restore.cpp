// VssBackup in restore mode (vss/session/vss_backup.h).
#include "vss/session/vss_backup.h"

#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "runtime/threads/stop_utils.h"
#include "vss/restore/component_selection.h"
#include "vss/restore/restore_component.h"
#include "vss/restore/restore_status.h"
#include "vss/restore/staged_files.h"
#include "vss/session/component_files.h"

namespace {

constexpr std::int64_t kProgressStart = 10;
constexpr std::int64_t kProgressSpan = 80;
constexpr std::int64_t kProgressDone = 100;

void PushProgress(SyncQueue<PipeMessageBase>* queue, std::int64_t percent)
{
    // A null queue drops the event, so PerformRestore can push without testing for one.
    if (queue)
        queue->Push(std::make_unique<PipeMessage>(PipeMessageCode::VssRestoreProgress, percent));
}

// The writer folders of the staged "VSS" folder, links left out.
std::vector<wxString> ListWriterFolders(const wxString& vssFolder)
{
    std::vector<wxString> folders;
    WIN32_FIND_DATAW entry;
    // The search itself filters by name, so an entry that does not match kGuidNamePattern is not
    // looked at.
    const HANDLE search = FindFirstFileW(JoinPath(vssFolder, kGuidNamePattern).wc_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return folders;
    do {
        // A reparse point could lead to a folder outside the staging folder, and the writer
        // document would then be read from there.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            folders.push_back(JoinPath(vssFolder, entry.cFileName));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return folders;
}

} // namespace

// Keeps the parsed document only after ReadWriter has appended its writer. This keeps
// gatheredMetadata and writers in step, index for index, which GetWriterMetadataXml relies on.
bool VssBackup::LoadWriterFromXml(const wxString& document)
{
    std::unique_ptr<VssExamineWriterMetadata> metadata;
    lastResult = VssExamineWriterMetadata::Create(document, metadata);
    if (FAILED(lastResult)) {
        LogWarning("Failed to parse saved writer metadata document: %08x", lastResult);
        return false;
    }
    if (!ReadWriter(*metadata))
        return false;
    gatheredMetadata.push_back(std::move(metadata));
    return true;
}

// Fills installedWriters from the metadata gathered on this machine and leaves writers alone,
// which in restore mode holds the writers of the saved documents. A writer that cannot be read is
// skipped and the others are still listed.
void VssBackup::ReadInstalledWriters()
{
    unsigned count = 0;
    backupComponents->GetWriterMetadataCount(count);
    for (unsigned index = 0; index < count; ++index) {
        VSS_ID instanceId{};
        std::unique_ptr<VssExamineWriterMetadata> metadata;
        VssWriterInfo writer;
        if (!FAILED(backupComponents->GetWriterMetadata(index, instanceId, metadata)) &&
            ReadWriterInfo(*metadata, writer))
            installedWriters.push_back(std::move(writer));
    }
}

// The pointer leads into installedWriters and is good only until that vector changes. With several
// instances of one class the first one read is returned.
const VssWriterInfo* VssBackup::FindInstalledWriter(const VSS_ID& writerClassId) const
{
    for (const VssWriterInfo& writer : installedWriters)
        if (IsEqualGUID(writer.writerClassId, writerClassId))
            return &writer;
    return nullptr;
}

bool VssBackup::InitializeForRestore(const wxString& stagingDirectory, const VssRestoreList& restoreList)
{
    const wxString vssFolder = JoinPath(stagingDirectory, wxS("VSS"));
    const wxString document = ReadStagedTextFile(JoinPath(vssFolder, wxS("BackupComponents.xml")));
    // This return comes before any call that sets lastResult, so GetLastResult still holds its
    // earlier value.
    if (document.empty())
        return false;
    lastResult = VssBackupComponents::Create(backupComponents);
    if (FAILED(lastResult)) {
        LogWarning("Failed CreateVssBackupComponents: %08x", lastResult);
        return false;
    }
    lastResult = backupComponents->InitializeForRestore(document);
    if (FAILED(lastResult)) {
        LogWarning("Failed InitializeForRestore: %08x", lastResult);
        ReleaseBackupComponents();
        return false;
    }
    // The loaded writers carry the instance ids from the time of the backup, while a writer
    // running now has its own. GatherWriterStatus below can therefore pair them by class only, so
    // the flag must be set before it runs.
    matchByWriterClass = true;
    for (const wxString& folder : ListWriterFolders(vssFolder)) {
        const wxString metadata = ReadStagedTextFile(JoinPath(folder, wxS("WriterMetadata.xml")));
        // A writer whose document is empty or does not load is left out of writers, and the
        // restore goes on with the rest.
        if (!metadata.empty())
            LoadWriterFromXml(metadata);
    }
    std::shared_ptr<VssAsync> async;
    if (!RunAsync(backupComponents->GatherWriterMetadata(async), async, "GatherWriterMetadata", true)) {
        ReleaseBackupComponents();
        return false;
    }
    // Needs the finished GatherWriterMetadata above. It also comes before the selection, which is
    // handed the session and so finds both the saved and the installed writers filled in.
    ReadInstalledWriters();
    SelectComponentsForRestore(*this, restoreList);
    if (!GatherWriterStatus()) {
        ReleaseBackupComponents();
        return false;
    }
    // The answer is not used: a writer that reports a failure here is logged but does not end the
    // restore.
    CheckWriterStatus(wxS("InitializeRestore"));
    return true;
}

// The component is named by writer class, type, logical path and name, without the instance id,
// which differs between the backup and now.
bool VssBackup::SetSelectedForRestore(const VssWriterInfo& writer, const VssComponentInfo& component)
{
    lastResult = backupComponents->SetSelectedForRestore(writer.writerClassId, component.componentType,
                                                         component.logicalPath, component.componentName, true);
    if (FAILED(lastResult)) {
        LogWarning("Failed to select %s.%s for restore: %08x", writer.writerName, component.componentName,
                   lastResult);
        return false;
    }
    return true;
}

bool VssBackup::PreRestore()
{
    std::shared_ptr<VssAsync> async;
    const bool ok = RunAsync(backupComponents->PreRestore(async), async, "PreRestore", true);
    // Runs after a failed call too, so the writer states are refreshed either way. It overwrites
    // lastResult, which leaves the outcome of PreRestore itself only in ok.
    GatherWriterStatus();
    return ok;
}

bool VssBackup::PostRestore()
{
    std::shared_ptr<VssAsync> async;
    const bool ok = RunAsync(backupComponents->PostRestore(async), async, "PostRestore", true);
    GatherWriterStatus();
    return ok;
}

void VssBackup::SetFileRestoreStatus(const VssWriterInfo& writer, const VssComponentInfo& component,
                                     VSS_FILE_RESTORE_STATUS status)
{
    backupComponents->SetFileRestoreStatus(writer.writerClassId, component.componentType, component.logicalPath,
                                           component.componentName, status);
}

// Goes over the components twice: first to count the chosen ones, which sets the size of a
// progress step, then to restore them. PreRestore and PostRestore run even when nothing is chosen.
bool VssBackup::PerformRestore(const wxString& stagingDirectory, SyncQueue<PipeMessageBase>* statusQueue)
{
    PreRestore();
    std::int64_t chosen = 0;
    for (const VssWriterInfo& writer : writers)
        for (const VssComponentInfo& component : writer.components)
            chosen += component.chosen ? 1 : 0;
    // Also keeps the division below from dividing by zero.
    if (chosen > 0) {
        std::int64_t progress = kProgressStart;
        // Whole-number division rounds down, so the steps cannot pass 90. With 3 chosen components
        // the step is 80 / 3 = 26, and the queue receives 10, 36, 62, 88 and finally 100.
        const std::int64_t step = kProgressSpan / chosen;
        PushProgress(statusQueue, progress);
        bool stopped = false;
        for (VssWriterInfo& writer : writers) {
            for (VssComponentInfo& component : writer.components) {
                // After a stop the loops run out without restoring more, instead of returning, so
                // that PostRestore below is still reached.
                if (!component.chosen || stopped)
                    continue;
                RestoreComponent(stagingDirectory, component, *this, writer);
                progress += step;
                PushProgress(statusQueue, progress);
                // Asked after a component, not before it, so the first chosen component is handed
                // over even when a stop is already pending.
                stopped = IsStopRequested();
            }
        }
    }
    PostRestore();
    PushProgress(statusQueue, kProgressDone);
    CheckWriterStatus(wxS("PostRestore"));
    return true;
}
