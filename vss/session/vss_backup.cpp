/*
 * Runs the common part of a shadow-copy session: setup for a backup, waiting for asynchronous
 * calls, writer status, completion and the saved documents. Asynchronous calls pass through
 * RunAsync, which logs a failure and leaves the result in lastResult, and WaitForAsync does the
 * polling for it. InitializeForBackup fills writers, and GatherWriterStatus later updates the
 * state and failure stored in those entries. A setup that fails releases the components object, so
 * methods that may be called afterwards test for it.
 */
#include "vss/session/vss_backup.h"

#include "runtime/log/log.h"
#include "runtime/results/result_codes.h"
#include "runtime/text/guid_text.h"
#include "vss/api/vss_clock.h"

namespace {

constexpr unsigned kWaitStepMs = 250;
// Reached after 60000 / 250 = 240 waits. The loop adds up its steps, not the time spent in the
// calls.
constexpr unsigned kWaitLimitMs = 60000;

} // namespace

VssBackup::VssBackup() = default;

VssBackup::~VssBackup()
{
    // The pointer is tested too, because a failed setup may already have released it.
    if (snapshotSetStarted && backupComponents)
        backupComponents->AbortBackup();
    ReleaseBackupComponents();
}

// Drops the metadata before the components object it was gathered from. The writers list stays
// filled, so after this GetWriterMetadataXml answers with an empty text for each index.
void VssBackup::ReleaseBackupComponents()
{
    gatheredMetadata.clear();
    backupComponents.reset();
}

// Polls in short steps instead of blocking in Wait, so that a stop request is noticed between two
// steps.
HRESULT VssBackup::WaitForAsync(const std::shared_ptr<VssAsync>& async)
{
    const std::shared_ptr<VssClock> clock = GetVssClock();
    HRESULT status = S_OK;
    for (unsigned elapsed = 0;;) {
        const HRESULT query = async->QueryStatus(&status, nullptr);
        // A query that fails counts as the operation's own failure and ends the polling.
        if (FAILED(query))
            status = query;
        if (FAILED(status))
            break;
        if (status == VSS_S_ASYNC_FINISHED) {
            // The operation has already finished, so this only collects a late error, which then
            // replaces the finished status.
            const HRESULT wait = async->Wait(INFINITE);
            if (FAILED(wait))
                status = wait;
            break;
        }
        if (!clock->WaitMs(kWaitStepMs)) {
            async->Cancel();
            return CancelCode::User;
        }
        elapsed += kWaitStepMs;
        if (elapsed >= kWaitLimitMs)
            break;
    }
    // Still pending at the limit. The code returned is a success code, so RunAsync treats it as a
    // failure only when waitMustFinish is true.
    if (status == VSS_S_ASYNC_PENDING) {
        async->Cancel();
        return VSS_S_ASYNC_CANCELLED;
    }
    // The one failure status that is not returned as it is. A second wait decides: S_OK or the
    // same error again counts as finished, any other result is returned. The new status is just
    // logged.
    if (status == VSS_E_WRITER_INFRASTRUCTURE) {
        LogInfo("VSS_E_WRITER_INFRASTRUCTURE");
        const HRESULT wait = async->Wait(INFINITE);
        HRESULT newStatus = S_OK;
        const HRESULT query = async->QueryStatus(&newStatus, nullptr);
        LogInfo("VSS_E_WRITER_INFRASTRUCTURE: 0x%08x 0x%08x 0x%08x", wait, query, newStatus);
        return wait == S_OK || wait == VSS_E_WRITER_INFRASTRUCTURE ? VSS_S_ASYNC_FINISHED : wait;
    }
    return status;
}

// Callers fill async inside the same argument list, and C++ leaves the order of evaluation open.
// Taking it by reference means the filled pointer is seen here in either order.
bool VssBackup::RunAsync(HRESULT call, const std::shared_ptr<VssAsync>& async, const char* name, bool waitMustFinish)
{
    lastResult = call;
    if (FAILED(call)) {
        LogWarning("Failed %s: %08x", name, call);
        return false;
    }
    lastResult = WaitForAsync(async);
    if (waitMustFinish ? lastResult != VSS_S_ASYNC_FINISHED : FAILED(lastResult)) {
        LogWarning("Failed %s AsyncWait: %08x", name, lastResult);
        return false;
    }
    return true;
}

bool VssBackup::InitializeForBackup()
{
    lastResult = VssBackupComponents::Create(backupComponents);
    if (FAILED(lastResult)) {
        LogWarning("Failed CreateVssBackupComponents: %08x", lastResult);
        return false;
    }
    // From here on a failure clears ok instead of returning. The remaining steps are then skipped
    // and the components object is released in one place at the end.
    bool ok = true;
    lastResult = backupComponents->InitializeForBackup(nullptr);
    if (FAILED(lastResult)) {
        LogWarning("Failed InitializeForBackup: %08x", lastResult);
        ok = false;
    }
    std::shared_ptr<VssAsync> async;
    ok = ok && RunAsync(backupComponents->GatherWriterMetadata(async), async, "GatherWriterMetadata", true);
    unsigned count = 0;
    if (ok) {
        lastResult = backupComponents->GetWriterMetadataCount(count);
        if (FAILED(lastResult)) {
            LogWarning("Failed GetWriterMetadataCount: %08x", lastResult);
            ok = false;
        }
    }
    for (unsigned index = 0; ok && index < count; ++index) {
        VSS_ID instanceId{};
        std::unique_ptr<VssExamineWriterMetadata> metadata;
        // A writer that cannot be read is left out and does not fail the setup.
        if (FAILED(backupComponents->GetWriterMetadata(index, instanceId, metadata)))
            continue;
        if (ReadWriter(*metadata))
            gatheredMetadata.push_back(std::move(metadata));
    }
    if (ok) {
        lastResult = backupComponents->SetContext(VSS_CTX_BACKUP);
        // E_NOTIMPL is tolerated, so the session goes on where the call is not implemented.
        if (FAILED(lastResult) && lastResult != E_NOTIMPL) {
            LogWarning("Failed SetContext: %08x", lastResult);
            ok = false;
        }
    }
    ok = ok && GatherWriterStatus();
    if (!ok)
        ReleaseBackupComponents();
    return ok;
}

bool VssBackup::GatherWriterStatus()
{
    std::shared_ptr<VssAsync> async;
    if (!RunAsync(backupComponents->GatherWriterStatus(async), async, "GatherWriterStatus", true))
        return false;
    unsigned count = 0;
    backupComponents->GetWriterStatusCount(count);
    for (unsigned index = 0; index < count; ++index) {
        VSS_ID instanceId{};
        VSS_ID writerId{};
        wxString name;
        VSS_WRITER_STATE state = VSS_WS_UNKNOWN;
        HRESULT failure = S_OK;
        lastResult = backupComponents->GetWriterStatus(index, instanceId, writerId, name, state, failure);
        if (FAILED(lastResult)) {
            LogWarning("Failed GetWriterStatus: %08x", lastResult);
            continue;
        }
        for (VssWriterInfo& writer : writers) {
            // By default the instance must match as well, so two instances of one class keep
            // separate states. In restore mode the class is enough, and the break gives the status
            // to the first writer of that class.
            if (IsEqualGUID(writer.writerClassId, writerId) &&
                (matchByWriterClass || IsEqualGUID(writer.writerInstanceId, instanceId))) {
                writer.writerState = state;
                writer.writerFailure = failure;
                break;
            }
        }
    }
    // Releases the status data that the gathering allocated, so it has to follow the loop that
    // reads it.
    backupComponents->FreeWriterStatus();
    return !FAILED(lastResult);
}

bool VssBackup::BackupComplete(bool succeeded)
{
    if (!backupComponents)
        return false;
    // The per-component results must be set before the BackupComplete call, which is what makes
    // them known to the writers.
    for (const VssWriterInfo& writer : writers)
        for (const VssComponentInfo& component : writer.components)
            if (component.added && component.notifyOnBackupComplete)
                backupComponents->SetBackupSucceeded(writer.writerInstanceId, writer.writerClassId,
                                                     component.componentType, component.logicalPath,
                                                     component.componentName, succeeded);
    std::shared_ptr<VssAsync> async;
    if (!RunAsync(backupComponents->BackupComplete(async), async, "BackupComplete", true))
        return false;
    // Refreshes the writer states after completion. Its outcome does not change the answer, but it
    // does overwrite lastResult.
    GatherWriterStatus();
    return true;
}

// Without a components object the text is empty and lastResult is left as it was.
wxString VssBackup::SaveAsXml()
{
    wxString xml;
    if (backupComponents)
        lastResult = backupComponents->SaveAsXML(xml);
    return xml;
}

wxString VssBackup::GetWriterMetadataXml(size_t writerIndex)
{
    wxString xml;
    if (writerIndex >= gatheredMetadata.size())
        return xml;
    lastResult = gatheredMetadata[writerIndex]->SaveAsXML(xml);
    // On failure whatever was written to the text is dropped, so a caller gets a whole document or
    // nothing.
    return FAILED(lastResult) ? wxString() : xml;
}
