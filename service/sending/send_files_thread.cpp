#include "service/sending/send_files_thread.h"

#include "net/reply_codes.h"
#include "runtime/log/log.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/user_info.h"
#include "runtime/system/device_path.h"
#include "runtime/text/hex.h"
#include "runtime/threads/batch_worker.h"
#include "runtime/threads/stop_utils.h"
#include "runtime/threads/time_utils.h"
#include "service/sending/backup_session.h"
#include "service/sending/deselected_files.h"
#include "service/sending/metadata_files.h"
#include "service/signatures/signature_store.h"
#include "stores/changes/filter_log_updater.h"
#include "stores/changes/filter_log_updater_exception.h"
#include "stores/file_states/file_state_db.h"
#include "stores/hashes/backup_time_hashes_db.h"
#include "stores/manifest/crc32c.h"
#include "stores/scan/scan_cache.h"

#include <arpa/inet.h>

#include <algorithm>
#include <utility>

namespace {

// The SHA-1 of empty input: the content hash of a deletion.
constexpr wchar_t kEmptyHash[] = L"da39a3ee5e6b4b0d3255bfef95601890afd80709";
constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;
constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000ULL;
// The deletion sessions' retry rule, that of the manifest requests: the
// waits for results 11 and 17 are the ones the servers were built against.
constexpr int kAttemptStep = 5;
constexpr int kConnectAttemptLimit = 10;
constexpr unsigned long kConnectRetryWait = 5000;
constexpr int kBusyAttemptLimit = 330;
constexpr int kBusyWaitCap = 60;

} // namespace

// Made from the records alone, without a store read or write, so that the
// sender makes them while the server commits the session: the volume of
// each file for the change journal took some 4 ms a session of small files.
struct SendFilesThread::CommitRows {
    bool made = false;
    std::vector<FilePatchTime> states;
    std::vector<ChangedFileCutOff> clear;
    std::vector<BackupTimeHash> hashes;
};

// A batch the servers took, from its hand-over to the committing thread
// until its records are let go, committed or not.
struct SendFilesThread::AcceptedBatch {
    PreparedBatch records;
    CommitRows rows;
    PreparedFileQueue* queue = nullptr;

    void Take(PreparedBatch batch, CommitRows made, PreparedFileQueue& from)
    {
        records = std::move(batch);
        rows = std::move(made);
        queue = &from;
    }
    std::int32_t CommitWith(SendFilesThread& sender) { return sender.Commit(records, rows); }
    // A batch whose every record the servers refused leaves nothing to
    // commit, and the manifest hash must not move.
    bool Empty() const { return records.empty(); }
    void Clear()
    {
        const std::int64_t count = std::int64_t(records.size());
        records.clear();
        rows = CommitRows();
        if (queue)
            queue->EndLettingGo(count);
    }
};

namespace {

bool IsUncPath(const wxString& name)
{
    return name.StartsWith(L"\\\\");
}

ChangedFileCutOff CutOffOf(const wxString& name, std::int64_t time)
{
    const DevicePath device = MakeDevicePath(name);
    return ChangedFileCutOff{device.device, device.path, time};
}

// The changes of the clear list are forgotten; a journal failure only
// leaves them to be sent again.
void ClearChanges(const std::vector<ChangedFileCutOff>& clear)
{
    try {
        FilterLogUpdater updater;
        // Logged by the journal; changes left are only sent again.
        (void)updater.ClearFileChangesPerFile(clear);
    } catch (const FilterLogUpdaterException& error) {
        LogError("Error clearing file changes: %s", error.GetMessage());
    } catch (const wxSQLite3Exception& error) {
        LogError("Error clearing file changes: %s", error.GetMessage());
    }
}

} // namespace

SendFilesThread::SendFilesThread(ServerConnection& server, PreparedFileQueue& queue, SqliteManifest& manifest,
                                 StatusQueue* eventQueue, HistoryEntry* history, Pause pause)
    : StoppableThread(wxTHREAD_JOINABLE), server(server), queue(queue), manifest(manifest), eventQueue(eventQueue),
      history(history), pause(std::move(pause))
{
}

wxThread::ExitCode SendFilesThread::Work()
{
    SetNameForCurrent("send files");
    const std::int32_t result = SendAll();
    return reinterpret_cast<ExitCode>(static_cast<std::intptr_t>(result));
}

void SendFilesThread::Event(PipeMessageCode code, std::int64_t value64)
{
    if (eventQueue)
        eventQueue->Push(std::make_unique<PipeMessage>(code, value64, 0));
}

std::int32_t SendFilesThread::SendAll()
{
    userName = GetQualifiedUsername();
    password = GetPassword();
    machineId = GetMachineId();
    startFileTime = GetCurrentFileTime();
    startSeconds = std::uint32_t((startFileTime - kFileTimeUnixEpoch) / kFileTimeTicksPerSecond);
    for (const wxString& key : manifest.GetUserKeys())
        if (!key.empty())
            userRecord += key + L"|" + manifest.GetUserValue(key, wxString()) + L"\n";

    Event(PipeMessageCode::FragmentSendEnd);
    Event(PipeMessageCode::ServerDeleteStart);
    if (const std::int32_t deleted = SendDeletions(); deleted != 0)
        return deleted;
    Event(PipeMessageCode::ServerDeleteEnd);

    // A batch the servers took is committed and let go (its share files
    // back to the spares, each share of a 64 KiB file cut on disk) on a
    // thread of its own during the next session: that took the sender 15 ms
    // between two sessions of small files and 45 ms after one of 64 KiB
    // files. Commits stay in the servers' order, and none follows a failed
    // one, so the manifest's hash chain only ever lacks a tail of batches,
    // which the next run's synchronisation fetches. The queue's room is
    // held for the batch's share files meanwhile.
    BatchWorker<AcceptedBatch, std::int32_t> committer(
        1, [this](AcceptedBatch& accepted) { return accepted.CommitWith(*this); }, "Committing sent batches");
    for (;;) {
        PreparedBatch batch = queue.PopBatch();
        if (batch.empty())
            break;
        if (IsStopRequested())
            return CancelCode::User;
        CommitRows rows;
        if (const std::int32_t sent = SendBatch(batch, rows); sent != 0)
            return sent;
        AcceptedBatch& accepted = committer.Current();
        queue.StartLettingGo(std::int64_t(batch.size()));
        accepted.Take(std::move(batch), std::move(rows), queue);
        if (const std::int32_t committed = committer.HandOver(true); committed != ResultCode::Ok)
            return committed;
    }
    if (const std::int32_t committed = committer.WaitDone(); committed != ResultCode::Ok)
        return committed;
    Event(PipeMessageCode::FragmentSendEnd);
    try {
        FilterLogUpdater updater;
        updater.RemoveOrphans();
    } catch (const FilterLogUpdaterException& error) {
        LogError("Error clearing files without changes: %s", error.GetMessage());
    } catch (const wxSQLite3Exception& error) {
        LogError("Error clearing files without changes: %s", error.GetMessage());
    }
    return 0;
}

std::unique_ptr<PreparedFile> SendFilesThread::DeletionRecord(const wxString& name) const
{
    const PatchInfo patch(0, 1, startSeconds, -1, 0, kEmptyHash, 0, 0);
    // The chain of the file's record checksum goes on from its last line.
    std::int32_t stored = 0;
    manifest.GetPatchInfo(name, -1, &stored);
    std::uint32_t crc = ~ntohl(std::uint32_t(stored));
    char line[PatchInfo::kPatchLineBufferSize];
    const int length = patch.FormatPatchLine(line);
    UpdateCrc32c(crc, size_t(length), line);
    std::array<HANDLE, PreparedFile::kShareCount> handles;
    handles.fill(INVALID_HANDLE_VALUE);
    return std::make_unique<PreparedFile>(std::int64_t(startFileTime), name, wxString(), handles, kEmptyHash,
                                          std::array<wxString, PreparedFile::kShareCount>{}, patch, htonl(~crc),
                                          nullptr, nullptr, wxString());
}

std::int32_t SendFilesThread::SendDeletions()
{
    std::vector<wxString> forget;
    std::vector<ChangedFileCutOff> clear;
    const FileNameSet toDelete = FileStateDb().GetFilesWithState(kFileStateDeselected);
    std::vector<std::pair<wxString, DeselectedFile>> names;
    for (const wxString& name : toDelete)
        if (const DeselectedFile fate = ClassifyDeselectedFile(name, manifest); fate != DeselectedFile::Kept)
            names.emplace_back(name, fate);
    // In name order, so that the sessions are the same from run to run.
    std::sort(names.begin(), names.end());
    const std::int64_t now = std::int64_t(startFileTime);

    PreparedBatch batch;
    for (size_t index = 0; index < names.size(); ++index) {
        const auto& [name, fate] = names[index];
        if (fate == DeselectedFile::Forgotten) {
            forget.push_back(name);
            clear.push_back(CutOffOf(name, now));
        } else {
            batch.push_back(DeletionRecord(name));
        }
        if (batch.empty() || (batch.size() < kDeletionBatchLimit && index + 1 < names.size()))
            continue;
        const std::int32_t sent = SendDeletionBatch(batch);
        if (sent == CancelCode::User)
            return sent;
        if (sent == ResultCode::BadFileSize) {
            LogError("Couldn't delete files on servers; clearing manifest.");
            manifest.Clear();
            return sent;
        }
        if (sent != 0) {
            LogError("Couldn't delete all old files on servers.");
            return sent;
        }
        // A deletion whose row was not written is sent again next run: its
        // state and changes stay.
        if (!AddPreparedFiles(manifest, batch))
            return ResultCode::WriteFailed;
        {
            const ScopedLogSuppression quiet;
            for (const std::unique_ptr<PreparedFile>& record : batch) {
                forget.push_back(record->GetFileName());
                clear.push_back(CutOffOf(record->GetFileName(), now));
            }
        }
        batch.clear();
    }

    if (!forget.empty()) {
        // Logged by the store; a state left for a deleted file only sends
        // its deletion again next run.
        (void)FileStateDb().RemoveFileState(forget);
        ClearChanges(clear);
        wxArrayString shares;
        for (const wxString& name : forget)
            if (IsUncPath(name))
                shares.Add(name);
        if (!shares.empty()) {
            ScanCache cache;
            // Logged; a share whose rows stay is scanned again.
            (void)cache.RemoveSetContents(shares);
            (void)cache.RemoveFsContents(shares);
        }
    }
    return 0;
}

std::int32_t SendFilesThread::SendDeletionBatch(PreparedBatch& batch)
{
    for (int attempt = 0;;) {
        BackupSessionOutcome outcome;
        const std::int32_t sent =
            SendBackup(machineId, batch, server, userName, password, outcome, nullptr, nullptr, userRecord);
        attempt += kAttemptStep;
        if (IsStopRequested())
            return CancelCode::User;
        unsigned long milliseconds = 0;
        if (sent == ResultCode::ConnectFailed && attempt < kConnectAttemptLimit)
            milliseconds = kConnectRetryWait;
        else if ((sent == 11 || sent == 17) && attempt < kBusyAttemptLimit)
            milliseconds = unsigned(std::min(attempt, kBusyWaitCap));
        else
            return sent;
        if (!pause(milliseconds))
            return CancelCode::User;
    }
}

std::int32_t SendFilesThread::SendBatch(PreparedBatch& batch, CommitRows& rows)
{
    const std::function<void()> makeRows = [&] { MakeCommitRows(batch, rows); };
    for (int attempts = 0;;) {
        rows = CommitRows();
        BackupSessionOutcome outcome;
        const std::int32_t sent = SendBackup(machineId, batch, server, userName, password, outcome, eventQueue,
                                             history, userRecord, makeRows);
        // A batch the servers took while the run was being stopped is not
        // committed; the next run's manifest synchronisation catches up.
        if (IsStopRequested())
            return CancelCode::User;
        switch (sent) {
        case ResultCode::Ok:
            return sent;
        case ResultCode::QuotaExceeded:
            LogError("Quota exceeded.  Stopping backup.");
            return sent;
        case ResultCode::ClientUpgradeRequired:
            LogError("Client upgrade required.  Stopping backup.");
            return sent;
        case ResultCode::CertificateNotVerified:
            LogError("Unable to verify SSL Certificates.  Stopping backup.");
            return sent;
        case ResultCode::ClientCredentialsUnusable:
            LogError("Unable to load the client's certificates or key.  Stopping backup.");
            return sent;
        case ResultCode::FragmentStatFailed:
        case ResultCode::ConnectFailed:
        case ResultCode::ServerSilent:
            return sent;
        default:
            break;
        }
        Event(PipeMessageCode::SendProgress, -outcome.bytesAccounted);
        ++attempts;
        LogError("Error sending files to servers: 0x%08x", unsigned(sent));
        // A garbled first reply is sent again at once. Everything else,
        // no reply and a refused file size included, waits longer after
        // each attempt and gives up after the tenth.
        if (sent == ResultCode::UnknownServerError && attempts == 1)
            continue;
        if (attempts >= kAttemptLimit) {
            LogError("Couldn't send all files to servers after %d retries.", attempts);
            return sent;
        }
        LogMessage("Waiting %d seconds before attempt %d of %d to send the files.",
                   int(attempts * kRetryWaitStep / 1000), attempts + 1, kAttemptLimit);
        if (!pause(attempts * kRetryWaitStep))
            return CancelCode::User;
        if (batch.empty())
            return ResultCode::Ok;
    }
}

void SendFilesThread::MakeCommitRows(const PreparedBatch& batch, CommitRows& rows)
{
    rows = CommitRows();
    const bool saveHashes = GetSaveBackupTimeHashes();
    // Looked up for each file, the volumes took 6 ms of a batch of 500
    // files: longer than the server's commit they are made beside.
    FileDevicePaths devicePaths;
    for (const std::unique_ptr<PreparedFile>& record : batch) {
        // A refused version keeps its cleared state and its changes, so
        // that the next run sends the file in full.
        if (record->IsRefused())
            continue;
        const wxString& name = record->GetFileName();
        const PatchInfo& patch = record->GetPatch();
        if (!IsMetadataFile(name) && !IsUncPath(name))
            rows.states.push_back(FilePatchTime{name, std::int64_t(patch.backuptime)});
        const DevicePath device = devicePaths.Of(name);
        rows.clear.push_back(ChangedFileCutOff{device.device, device.path, record->GetBackupTime()});
        if (saveHashes && !record->GetPlainMd5().empty())
            rows.hashes.push_back(BackupTimeHash{name, std::int64_t(patch.backuptime), record->GetPlainMd5()});
    }
    rows.made = true;
}

std::int32_t SendFilesThread::Commit(PreparedBatch& batch, CommitRows& rows)
{
    Event(PipeMessageCode::SendSessionStart);
    // Without the manifest rows no file may be taken as backed up: the
    // states and the journal stay as they were, and the next run sends the
    // batch again.
    if (!AddPreparedFiles(manifest, batch)) {
        LogError("Unable to record the batch the servers took; the backup stops.");
        Event(PipeMessageCode::SendSessionEnd);
        return ResultCode::WriteFailed;
    }
    if (!rows.made)
        MakeCommitRows(batch, rows);
    for (const std::unique_ptr<PreparedFile>& record : batch) {
        if (record->IsRefused())
            continue;
        const PatchInfo& patch = record->GetPatch();
        if (record->GetSignatureStream() && record->GetSignatureHeader()) {
            SignatureHeader header = *record->GetSignatureHeader();
            header.backupTime = patch.backuptime;
            header.mtime = patch.mtime;
            header.fileSize = patch.filesize;
            header.patchSize = patch.patchsize;
            DecodeHexDigest(patch.hash.wc_str(), header.contentDigest.data());
            // Logged by the store; without it the next version of the
            // file is sent whole, never wrong.
            (void)StoreSignature(record->TakeSignatureStream(), record->GetFileName(), header);
        }
    }
    // Logged by the store; only the check of a restore against the
    // original file is missing for these versions.
    if (!rows.hashes.empty())
        (void)BackupTimeHashesDb().AddHashes(rows.hashes);
    // Files whose states were not written are sent again by the next run:
    // their changes stay in the journal.
    if (!FileStateDb().SetStatesAndPatchTimes(rows.states)) {
        LogError("Unable to record the file states of the batch the servers took; the backup stops.");
        Event(PipeMessageCode::SendSessionEnd);
        return ResultCode::WriteFailed;
    }
    ClearChanges(rows.clear);
    Event(PipeMessageCode::SendSessionEnd);
    return ResultCode::Ok;
}
