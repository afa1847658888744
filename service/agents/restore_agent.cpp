#include "service/agents/restore_agent.h"

#include "net/reply_codes.h"
#include "platform/drives/drive_map.h"
#include "runtime/log/log.h"
#include "runtime/settings/user_info.h"
#include "runtime/threads/stop_utils.h"
#include "service/agents/restore_pass.h"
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
    const TakenRestore& taken = request.taken;
    LogMessage("Starting restore id %lld", static_cast<long long>(request.restoreId));
    Event(std::make_unique<PipeMessage>(PipeMessageCode::RestoreStart, std::int64_t(0),
                                        std::int32_t(taken.internal ? 1 : 0)));
    machineId = taken.machineId.empty() ? GetMachineId() : taken.machineId;
    Event(std::make_unique<PipeMessage>(PipeMessageCode::RestoreTotal, taken.totalSize));
    userName = GetQualifiedUsername();
    password = GetPassword();

    RestoresDb restores;
    std::int32_t result = 0;
    std::vector<std::int64_t> undone;
    size_t skippedAtEnd = 0;
    for (int pass = 0;; ++pass) {
        std::vector<std::int64_t> left;
        result = RunPass(restores, pass, undone, left);
        if (result == CancelCode::User) {
            result = StoppedResult();
            Complete(result);
            server.CloseConnections();
            return result;
        }
        if (left.empty() || refusedRange)
            break;
        if (pass == kRetryPasses) {
            LogWarning("%d files for restore skipped.", int(left.size()));
            skippedAtEnd = left.size();
            break;
        }
        LogMessage("%d files for restore skipped; retrying.", int(left.size()));
        undone = std::move(left);
    }
    // The other files were restored; the request still reports the ones
    // that were not.
    if (refusedRange)
        result = ResultCode::RestoreIdentityFailed;
    if (result == ResultCode::Ok && refusedTarget)
        result = ResultCode::RestoreFolderFailed;
    if (result == ResultCode::Ok && skippedAtEnd > 0)
        result = ResultCode::RestoreFilesSkipped;
    Complete(result, std::int64_t(skippedAtEnd));
    LogMessage("Restore completed.");
    server.CloseConnections();
    return result;
}

std::int32_t RestoreAgent::RunPass(RestoresDb& restores, int number, const std::vector<std::int64_t>& undone,
                                   std::vector<std::int64_t>& left)
{
    RestorePass pass(restores, request.restoreId, request.taken, number, undone);
    std::vector<RestoreFile> range;
    std::size_t used = 0;
    bool rangesLeft = true;
    bool stopped = false;
    // A batch goes out once it holds more than kBatchLimit files, or with
    // the last files of the pass.
    const auto fill = [&](std::vector<RestoreFile>& batch) {
        while (batch.size() <= kBatchLimit) {
            if (used < range.size()) {
                batch.push_back(std::move(range[used++]));
                continue;
            }
            if (!rangesLeft)
                return;
            if (IsStopRequested()) {
                stopped = true;
                return;
            }
            used = 0;
            if (!pass.NextRange(range))
                refusedRange = true;
            if (range.empty()) {
                rangesLeft = false;
                return;
            }
            if (number == 0)
                PrepareFirstPass(range);
        }
    };
    std::int32_t result = 0;
    std::vector<RestoreFile> batch;
    std::vector<RestoreFile> next;
    RestoreAhead ahead;
    fill(batch);
    while (!batch.empty()) {
        // The next batch is made before this one goes, to be asked for
        // while this one's last files are written.
        fill(next);
        ahead.next = next.empty() ? nullptr : &next;
        result = SendBatch(batch, ahead);
        RecordBatch(batch, left);
        if (result == CancelCode::User)
            return result;
        if (result != 0)
            LogError("Restore failed with code 0x%08x", unsigned(result));
        batch.swap(next);
        next.clear();
        ahead.asked = ahead.nextAsked;
    }
    return stopped ? CancelCode::User : result;
}

void RestoreAgent::PrepareFirstPass(std::vector<RestoreFile>& files)
{
    std::erase_if(files, [this](const RestoreFile& file) {
        // Checked on the path the file calls translate: a name from a
        // lying server must not climb out of the folder the request names.
        if (KeepsEveryComponent(file.targetPath.ToStdWstring()))
            return false;
        LogError("Refused to restore %s to %s: the target leaves the folder it names.", file.manifestPath,
                 file.targetPath);
        refusedTarget = true;
        return true;
    });
    KnowVersions(files);
    if (request.taken.resumed)
        PutBackAfterKill(files);
    std::erase_if(files, [](const RestoreFile& file) { return file.done; });
}

void RestoreAgent::KnowVersions(std::vector<RestoreFile>& files)
{
    // Only this machine's manifest is at hand.
    if (machineId != GetMachineId())
        return;
    if (!manifestOpened) {
        manifestOpened = true;
        manifest = OpenManifest(wxString(), true);
    }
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

std::int32_t RestoreAgent::SendBatch(std::vector<RestoreFile>& batch, RestoreAhead& ahead)
{
    bool restarted = false;
    for (int attempt = 0;;) {
        std::int32_t result =
            RestoreFiles(userName, password, machineId, server, batch, &key, events, requester, &ahead);
        // An attempt after a failure asks anew.
        ahead.asked = false;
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

void RestoreAgent::RecordBatch(std::vector<RestoreFile>& batch, std::vector<std::int64_t>& undone)
{
    Event(std::make_unique<PipeMessage>(PipeMessageCode::SendSessionStart));
    for (const RestoreFile& file : batch) {
        if (!file.done)
            undone.push_back(file.rowId);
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
