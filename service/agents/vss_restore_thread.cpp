/*
 * Carries one VSS restore from the permission check through the staging folder and the restore
 * session to the stored results. Progress and the start go straight to the event queue, while the
 * end result goes through the base class's end events, which are delivered after the running lock
 * is released. Each way out of the run therefore reports exactly one end result before it returns.
 */
#include "service/agents/vss_restore_thread.h"

#include "net/reply_codes.h"
#include "runtime/log/log.h"
#include "runtime/pipe/pipe_client_administrator.h"
#include "stores/restores/vss_restore_db.h"
#include "vss/restore/restore_component.h"
#include "vss/restore/vss_restore_helper.h"
#include "vss/session/vss_backup.h"

#include <cstdint>

namespace {

constexpr std::int32_t kRequestNotBegun = -3;

wxThread::ExitCode ExitWith(std::intptr_t code)
{
    return reinterpret_cast<wxThread::ExitCode>(code);
}

} // namespace

VssRestoreThread::VssRestoreThread(std::int64_t requestId, SyncQueue<PipeMessageBase>* events,
                                   wxSemaphore& runningLock, const PipeClientCredentials& requester)
    : ServiceAgent(runningLock, events), requestId(requestId), events(events), requester(requester)
{
}

void VssRestoreThread::Notify(std::unique_ptr<PipeMessageBase> message)
{
    if (events)
        events->Push(std::move(message));
}

void VssRestoreThread::End(std::int32_t result)
{
    if (SyncQueue<PipeMessageBase>* ending = EndEvents())
        ending->Push(std::make_unique<PipeMessage>(PipeMessageCode::VssRestoreStop, result));
}

wxThread::ExitCode VssRestoreThread::RunAgent()
{
    // Checked before the request is begun, so a refused one sends no start event and is not
    // touched in the store.
    if (!IsPipeClientAdministrator(requester)) {
        LogError("VSS restore %lld refused: user %u is no administrator", static_cast<long long>(requestId),
                 unsigned(requester.userId));
        End(ResultCode::PrivilegesMissing);
        return ExitWith(-1);
    }
    VssRestoreDb requests;
    Notify(std::make_unique<PipeMessage>(PipeMessageCode::VssRestoreStart, requestId));
    wxString stagingDirectory;
    std::set<std::int64_t> backupSetIds;
    bool authoritative = false;
    if (!requests.BeginVssRestore(requestId, stagingDirectory, backupSetIds, authoritative)) {
        End(kRequestNotBegun);
        return ExitWith(-1);
    }
    VssRestoreList restoreList;
    VssFolderMap folderMap;
    VssRestoreHelper helper;
    // A refused staging folder leaves the restore list empty and so ends the run at the same check
    // as a request without folders.
    if (helper.SetStagingDirectory(stagingDirectory, requester.userId)) {
        for (const std::int64_t setId : backupSetIds) {
            std::set<wxString> folders;
            if (!helper.GetBackupSetFolders(setId, folders)) {
                // One set whose folders cannot be read gives up the whole restore rather than
                // restoring the other sets alone.
                restoreList.clear();
                break;
            }
            for (const wxString& folder : folders) {
                restoreList.insert(folder);
                // Set ids come in ascending order, so a folder named by sets 3 and 7 is put down
                // to 7.
                folderMap[folder] = setId;
            }
        }
    }
    if (restoreList.empty()) {
        End(ResultCode::InvalidConfiguration);
        return ExitWith(-1);
    }
    VssBackup session;
    session.SetAuthoritative(authoritative);
    if (!session.InitializeForRestore(stagingDirectory, restoreList)) {
        // No component was restored yet, so the request is finished with no set results, only the
        // session's error.
        requests.FinishVssRestore({}, requestId, session.GetLastResult());
        End(ResultCode::VssRestoreFailed);
        return ExitWith(1);
    }
    session.PerformRestore(stagingDirectory, events);
    std::vector<VssSetResult> results;
    for (const VssWriterInfo& writer : session.GetWriters())
        for (const VssComponentInfo& component : writer.components)
            if (component.chosen || component.failed)
                RecordComponentResult(folderMap, results, writer, component);
    requests.FinishVssRestore(results, requestId, session.GetLastResult());
    // Ok means that the restore was carried out; failures of single components show only in the
    // stored results.
    End(ResultCode::Ok);
    return ExitWith(0);
}
