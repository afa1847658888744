#include "service/agents/restore_agent.h"

#include "net/reply_codes.h"
#include "platform/drives/drive_map.h"
#include "runtime/log/log.h"
#include "runtime/settings/user_info.h"
#include "runtime/threads/stop_utils.h"
#include "service/restoring/restore_session.h"
#include "service/restoring/restore_target.h"
#include "service/sending/metadata_files.h"
#include "stores/manifest/manifest_files.h"
#include "stores/manifest/sqlite_manifest.h"
#include "stores/restores/restores_db.h"

#include <algorithm>

namespace {

// The session's results 11 and 17 are retried after short waits that grow
// with each attempt, a connection failure once after 5 s. The waits are
// the ones the servers were built against.
constexpr int kAttemptStep = 5;
constexpr int kBusyAttemptLimit = 330;
constexpr int kBusyWaitCap = 60;
constexpr int kConnectAttemptLimit = 10;
constexpr unsigned long kConnectRetryWait = 5000;

bool IsBrokenSession(std::int32_t result)
{
    return result == ResultCode::SendFailed || result == ResultCode::NoReply ||
           result == ResultCode::UnknownServerError;
}

} // namespace

RestoreAgent::RestoreAgent(SyncQueue<PipeMessageBase>* events, wxSemaphore& runningLock, RestoreRequest request,
                           const BF_KEY& key, const FileSystemUser& requester)
    : ServiceAgent(runningLock, events), events(events), request(std::move(request)), key(key), requester(requester),
      records(
          1,
          [](RecordedBatch& batch) {
              // Logged by the store; files not marked stay to be restored
              // when the request is taken again.
              (void)RestoresDb().MarkRestoreFileComplete(batch.files);
              return false;
          },
          "Recording restored files")
{
}

wxThread::ExitCode RestoreAgent::RunAgent()
{
    return reinterpret_cast<ExitCode>(static_cast<std::intptr_t>(Restore()));
}

std::int32_t RestoreAgent::StoppedResult() const
{
    const std::int32_t cancelCode = GetCancelCode();
    return cancelCode != 0 ? cancelCode : CancelCode::User;
}

std::int32_t RestoreAgent::Restore()
{
    LogMessage("Starting restore id %lld", static_cast<long long>(request.restoreId));
    Event(std::make_unique<PipeMessage>(PipeMessageCode::RestoreStart, std::int64_t(0),
                                        std::int32_t(request.internal ? 1 : 0)));
    if (request.machineId.empty())
        request.machineId = GetMachineId();
    std::int64_t total = 0;
    for (const RestoreFile& file : request.files)
        total += file.fileSize;
    Event(std::make_unique<PipeMessage>(PipeMessageCode::RestoreTotal, total));
    userName = GetQualifiedUsername();
    password = GetPassword();

    std::int32_t result = 0;
    std::vector<RestoreFile> files;
    bool refusedTarget = false;
    for (RestoreFile& file : request.files) {
        // Checked on the path the file calls translate: a name from a
        // lying server must not climb out of the folder the request names.
        if (!file.done && !KeepsEveryComponent(file.targetPath.ToStdWstring())) {
            LogError("Refused to restore %s to %s: the target leaves the folder it names.", file.manifestPath,
                     file.targetPath);
            refusedTarget = true;
            continue;
        }
        files.push_back(std::move(file));
    }
    KnowVersions(files);
    if (request.resumed)
        PutBackAfterKill(files);
    size_t skippedAtEnd = 0;
    for (int pass = 0;; ++pass) {
        result = 0;
        std::vector<RestoreFile> batch;
        std::vector<RestoreFile> skipped;
        for (size_t index = 0; index < files.size(); ++index) {
            if (!files[index].done)
                batch.push_back(files[index]);
            const bool last = index + 1 == files.size();
            if (batch.size() <= kBatchLimit && !(last && !batch.empty()))
                continue;
            result = SendBatch(batch);
            RecordBatch(batch, skipped);
            if (result == CancelCode::User) {
                result = StoppedResult();
                Complete(result);
                server.CloseConnections();
                return result;
            }
            if (result != 0)
                LogError("Restore failed with code 0x%08x", unsigned(result));
            batch.clear();
        }
        if (skipped.empty())
            break;
        if (pass == kRetryPasses) {
            LogWarning("%d files for restore skipped.", int(skipped.size()));
            skippedAtEnd = skipped.size();
            break;
        }
        LogMessage("%d files for restore skipped; retrying.", int(skipped.size()));
        files.assign(skipped.rbegin(), skipped.rend());
    }
    // The other files were restored; the request still reports the ones
    // that were not.
    if (result == ResultCode::Ok && refusedTarget)
        result = ResultCode::RestoreFolderFailed;
    if (result == ResultCode::Ok && skippedAtEnd > 0)
        result = ResultCode::RestoreFilesSkipped;
    Complete(result, std::int64_t(skippedAtEnd));
    LogMessage("Restore completed.");
    server.CloseConnections();
    return result;
}

void RestoreAgent::KnowVersions(std::vector<RestoreFile>& files) const
{
    // Only this machine's manifest is at hand.
    if (request.machineId != GetMachineId())
        return;
    const ManifestPtr manifest = OpenManifest(wxString(), true);
    if (!manifest || !manifest->IsOpen())
        return;
    ManifestReads reads(*manifest);
    for (RestoreFile& file : files) {
        reads.Next();
        const std::unique_ptr<PatchInfo> version = manifest->GetPatchInfo(file.manifestPath, file.timestamp);
        if (!version || version->backuptime != file.timestamp || version->filesize != file.fileSize)
            continue;
        file.versionMtime = version->mtime;
        // A patch's hash is of the patch, not of the whole file sent back.
        if (version->compressedsize == -1)
            file.contentHash = version->hash;
    }
}

void RestoreAgent::PutBackAfterKill(std::vector<RestoreFile>& files)
{
    RestoreTarget target(requester);
    std::vector<RestoreFile> inPlace;
    for (RestoreFile& file : files) {
        if (file.done || IsStopRequested())
            continue;
        // Only a version whose time is known can be recognised.
        if (target.PutBackAfterKill(file, file.versionMtime, !IsMetadataFile(file.manifestPath)) &&
            file.versionMtime != 0) {
            file.done = true;
            inPlace.push_back(file);
        }
    }
    if (inPlace.empty())
        return;
    LogMessage("%d files of restore id %lld were in place already.", int(inPlace.size()),
               static_cast<long long>(request.restoreId));
    // Logged by the store; unmarked, they are only checked again by a
    // later resume.
    (void)RestoresDb().MarkRestoreFileComplete(inPlace);
}

std::int32_t RestoreAgent::SendBatch(std::vector<RestoreFile>& batch)
{
    bool restarted = false;
    for (int attempt = 0;;) {
        std::int32_t result =
            RestoreFiles(userName, password, request.machineId, server, batch, &key, events, requester);
        attempt += kAttemptStep;
        if (IsStopRequested())
            return CancelCode::User;
        if (IsBusy(result) && attempt < kBusyAttemptLimit) {
            if (!SleepUnlessStopped(unsigned(std::min(attempt, kBusyWaitCap))))
                return CancelCode::User;
            continue;
        }
        if (result == ResultCode::ConnectFailed && attempt < kConnectAttemptLimit) {
            if (!SleepUnlessStopped(kConnectRetryWait))
                return CancelCode::User;
            continue;
        }
        // A broken session is started once more, with the attempts anew.
        if (IsBrokenSession(result) && !restarted) {
            restarted = true;
            attempt = 0;
            continue;
        }
        return result;
    }
}

void RestoreAgent::RecordBatch(std::vector<RestoreFile>& batch, std::vector<RestoreFile>& skipped)
{
    Event(std::make_unique<PipeMessage>(PipeMessageCode::SendSessionStart));
    for (const RestoreFile& file : batch) {
        if (!file.done)
            skipped.push_back(file);
        else if (file.keptExisting)
            ++keptFiles;
    }
    records.Current().files = std::move(batch);
    records.HandOver(true);
    Event(std::make_unique<PipeMessage>(PipeMessageCode::SendSessionEnd));
}

void RestoreAgent::Complete(std::int32_t result, std::int64_t skipped)
{
    records.WaitDone();
    Event(std::make_unique<PipeMessage>(PipeMessageCode::SendSessionStart));
    RestoresDb restores;
    // A request left open is taken again by the restores thread: the mark
    // is tried again a few times, with growing waits, before it is left.
    for (unsigned long wait = 1000; !restores.MarkRestoreComplete(request.restoreId, result, keptFiles); wait *= 2) {
        if (wait > 4000 || !SleepUnlessStopped(wait))
            break;
    }
    Event(std::make_unique<PipeMessage>(PipeMessageCode::SendSessionEnd));
    if (SyncQueue<PipeMessageBase>* ending = EndEvents())
        ending->Push(std::make_unique<PipeMessage>(PipeMessageCode::RestoreStop, result, skipped, 0, wxString()));
}
