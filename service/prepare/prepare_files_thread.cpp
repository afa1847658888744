/*
 * Works through the list of files in order and turns each one that can be opened into a full copy
 * or a patch for the sender's queue. PrepareFile opens a file live, from a snapshot or as raw EFS
 * data, EncodeFile picks the form from the stored version and the change journal, and encodedFiles
 * delivers the records in list order once their shares are written. File handles are closed before
 * the shares are finished, so encoding must have read all content by then. Failures of single
 * files are counted and set the result at the end; a stop request ends the run early.
 */
#include "service/prepare/prepare_files_thread.h"

#include "net/reply_codes.h"
#include "platform/files/encrypted_file_raw.h"
#include "runtime/log/log.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/option_keys.h"
#include "runtime/system/device_path.h"
#include "runtime/system/platform_description.h"
#include "runtime/system/volume_map.h"
#include "runtime/threads/stop_utils.h"
#include "runtime/threads/time_utils.h"
#include "service/prepare/backup_file_open.h"
#include "service/prepare/encoded_version.h"
#include "service/prepare/full_file_encoder.h"
#include "service/prepare/patch_encoder.h"
#include "service/prepare/rebase_check.h"
#include "stores/changes/file_changes.h"
#include "stores/manifest/crc32c.h"
#include "stores/manifest/file_record_checksum.h"
#include "stores/manifest/manifest_files.h"
#include "vss/session/vss_backup.h"

#include <cstdint>

namespace {

constexpr DWORD kFileAttributeEncrypted = 0x4000;
constexpr int kLoggedPerKind = 10;
// A filter-log pass costs the daemon's status request and a log rotation:
// once per batch of files as the sender's sessions take them, and at least
// once a second so that versions' times stay close to their reading.
constexpr std::size_t kFilesPerJournalPass = 500;
constexpr std::int64_t kJournalPassIntervalMs = 1000;

// Fewer share bytes than a full copy's: what the counters of the run take back.
std::int64_t SharesFor(std::int64_t bytes)
{
    // Has to round as the function of the same name in patch_encoder.cpp does, since both feed the
    // same SendTotalAdd counter.
    return (bytes + 8) / 9 * 12;
}

bool IsNetworkPath(const wxString& name)
{
    // Tests the spelling alone: a share reached through a drive letter does not match.
    return name.StartsWith(L"\\\\");
}

void SetFlags(HistoryFileDetail* detail, std::int32_t set, std::int32_t clear = 0)
{
    // A file without a details entry is still prepared, so null is ignored. Clearing comes first:
    // a bit in both masks ends up set.
    if (detail)
        detail->flags = (detail->flags & ~clear) | set;
}

// The size of a version: the detail's patch size follows what is sent.
void SetPatchSize(HistoryFileDetail* detail, std::int64_t size)
{
    if (detail)
        detail->patchSize = size;
}

bool MarksEveryBlock(const FileChanges& journal, std::int64_t fileSize)
{
    const std::int64_t blocks = (fileSize + kChangeBlockSize - 1) / kChangeBlockSize;
    // With distinct block numbers in ascending order, enough of them running from 0 to the last
    // block leaves no gap: a file of 5 blocks needs 0 to 4. The count is tested first, so an empty
    // set is not dereferenced. A file of one block does not qualify.
    return blocks > 1 && std::int64_t(journal.blocks.size()) >= blocks && *journal.blocks.begin() == 0 &&
           *journal.blocks.rbegin() == blocks - 1;
}

void LogSummary(int count, const char* format, bool warning)
{
    // The first messages of a kind are logged file by file, and the summary names the rest: 13
    // locked files give "3 other files", 10 or fewer give no summary.
    if (count <= kLoggedPerKind)
        return;
    if (warning)
        LogWarning(format, count - kLoggedPerKind);
    else
        LogError(format, count - kLoggedPerKind);
}

} // namespace

// The parameter hides the member of the same name and has been moved from, hence this->input for
// events. The member input must therefore be declared before events, as members are initialized in
// that order.
PrepareFilesThread::PrepareFilesThread(PrepareFilesInput input)
    : wxThread(wxTHREAD_JOINABLE), rsContext(rs_init(9, 3, 4608)), input(std::move(input)),
      events(this->input.statusQueue)
{
}

PrepareFilesThread::~PrepareFilesThread()
{
    // Waiting files go before the pool that writes their shares, and the pool before the context
    // it was built with. Entry has already released the first two after a normal run; this covers
    // a thread that never ran.
    encodedFiles.reset();
    sharePool.reset();
    if (rsContext)
        rs_free(rsContext);
}

wxThread::ExitCode PrepareFilesThread::Entry()
{
    SetNameForCurrent("prepare files");
    result = PrepareAll();
    events.Forward();
    // Files still waiting for their shares (a stop) go before the workers.
    encodedFiles.reset();
    sharePool.reset();
    return reinterpret_cast<ExitCode>(static_cast<std::intptr_t>(result));
}

std::int32_t PrepareFilesThread::PrepareAll()
{
    // The stores are opened here, on the thread itself, and not in the constructor.
    fileStates = std::make_unique<FileStateDb>();
    changes = std::make_unique<ChangesDb>();
    openFile = GetOpenFile();
    efsSupport = GetEfsSupport();
    keepPlainMd5 = GetSaveBackupTimeHashes();
    manifest = OpenManifest(wxString(), true);
    if (!manifest || !manifest->IsOpen()) {
        LogError("Unable to load manifest to prepare files.");
        // Marked finished although nothing was queued, so that the reader of the queue learns that
        // no records will come.
        input.queue.MarkFinished();
        return ResultCode::ManifestNotLoaded;
    }
    lookahead = std::make_unique<FileLookahead>(input.files, *manifest, *fileStates);
    sharePool = std::make_unique<SharePool>(rsContext);
    encodedFiles = std::make_unique<EncodedFileLine>(*sharePool);
    Push(PipeMessageCode::ThrottleOff);
    // The list may still grow while the run decides its later folders:
    // what is held goes on before the wait for them.
    for (std::size_t index = 0;; ++index) {
        if (index >= input.files.size())
            events.Forward();
        if (!input.files.WaitFor(index))
            break;
        if (!PrepareFile(index)) {
            CompleteOnDemandSnapshot(false);
            return CancelCode::User;
        }
    }
    // The loop can also end without PrepareFile having reported a stop, so the stop is checked
    // again before the snapshot is completed as successful.
    if (IsStopRequested()) {
        CompleteOnDemandSnapshot(false);
        return CancelCode::User;
    }
    // The snapshot can go while shares are still being written, because the listed files' data has
    // already been read and handed to the pool.
    CompleteOnDemandSnapshot(true);
    if (!PrepareMetadataFiles())
        return CancelCode::User;
    // Has to precede MarkFinished and the summaries: the callbacks of the last files still push
    // records and count failures.
    encodedFiles->FinishAll();
    if (IsStopRequested())
        return CancelCode::User;
    input.queue.MarkFinished();

    LogSummary(locked.count, "%d other files were locked during prepare phase.", true);
    LogSummary(openFailures.count, "%d other files failed to open.", false);
    LogSummary(badType.count, "%d other files had a bad backup type.", false);
    LogSummary(prepareFailures.count, "%d other files failed to prepare.", false);
    Push(PipeMessageCode::ThrottleOff);
    Push(PipeMessageCode::PrepareDone);

    // The first match wins, from the snapshot down to preparation failures: 2 locked files and 5
    // open failures report the locked files.
    if (snapshotFailed)
        return ResultCode::OnDemandSnapshotFailed;
    if (locked.count > 0) {
        if (IsWindows2000())
            return ResultCode::LockedFilesSkippedOnWindows2000;
        return NtfsVolumeExists() ? ResultCode::LockedFilesSkipped : ResultCode::LockedFilesSkippedNoNtfs;
    }
    if (efsFileMet && !efsSupport)
        return ResultCode::EfsFilesSkipped;
    if (openFailures.count > 0)
        return ResultCode::FilesNotOpened;
    return prepareFailures.count > 0 ? ResultCode::FilesNotPrepared : ResultCode::Ok;
}

// False means that a stop was requested; a file that fails to open or encode still gives true, so
// the run goes on with the next one.
bool PrepareFilesThread::PrepareFile(std::size_t index)
{
    const wxString name = input.files[index];
    if (IsStopRequested())
        return false;
    HistoryFileDetail* detail = input.details.find(name);
    if (!detail)
        LogError("Unable to find a details entry for %s", name);

    wxString path;
    bool fromSnapshot = false;
    void* rawContext = nullptr;
    BY_HANDLE_FILE_INFORMATION opened{};
    const HANDLE file = OpenFile(name, detail, path, fromSnapshot, rawContext, opened);
    // A raw EFS file has no handle, so only the absence of both handle and context means failure.
    if (file == INVALID_HANDLE_VALUE && !rawContext)
        return true;

    events.Push(std::make_unique<PipeMessage>(PipeMessageCode::PreparingFile, name.AfterLast(L'\\')));
    const std::int64_t start = GetCurrentTimeMs();
    std::unique_ptr<EncodedFile> encoded =
        EncodeFile(index, name, file, rawContext, path, fromSnapshot, detail, opened);
    // Exactly one of the two is held here, and it can be closed at once: the pool has the data,
    // even if the shares are not yet written.
    if (rawContext)
        CloseEncryptedFileRaw(rawContext);
    else
        CloseHandle(file);
    if (IsStopRequested())
        return false;

    events.Push(std::make_unique<PipeMessage>(PipeMessageCode::PreparingFileDone));
    // The record comes once the pool has written the shares, in the order
    // of the list; a failed file takes its turn, so its error comes in order.
    encodedFiles->Add(std::move(encoded), [this, name, start](std::unique_ptr<PreparedFile> record) {
        if (!record) {
            if (prepareFailures.Next())
                LogError("Failed to prepare file for backup: %s", name);
            return;
        }
        // A record the queue cannot take (a stop request) is no prepared file.
        if (!input.queue.Push(std::move(record), [this] { events.Forward(); }))
            return;
        // Looked up again: the detail of a file is dropped when it vanished.
        if (HistoryFileDetail* detail = input.details.find(name)) {
            SetFlags(detail, kDetailPrepared);
            // Runs from before the encoding until the queue has taken the record, so waiting for
            // the pool and the queue is included, and the times of neighbouring files can overlap.
            detail->prepareTime = GetCurrentTimeMs() - start;
        }
    });
    return !IsStopRequested();
}

// Tries the listed or supplied path, then at most once a snapshot path: the retry sets
// fromSnapshot, and a locked file with that flag counts as an open failure. Success is a valid
// handle or, for raw EFS data, a non-null rawContext with an invalid handle. The caller must pass
// fromSnapshot false and rawContext null.
HANDLE PrepareFilesThread::OpenFile(const wxString& name, HistoryFileDetail* detail, wxString& path,
                                    bool& fromSnapshot, void*& rawContext, BY_HANDLE_FILE_INFORMATION& opened)
{
    path = name;
    const auto vssFile = input.vssFiles.find(name);
    if (vssFile != input.vssFiles.end()) {
        path = vssFile->second;
        fromSnapshot = true;
        SetFlags(detail, kDetailFromVssFiles);
    }
    for (;;) {
        HANDLE file = OpenFileForBackup(path, opened);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        // Read at once, before another system call can replace the error.
        DWORD error = GetLastError();
        if (error == ERROR_FILE_CHANGED) {
            // Its change is still in the journal: the next run takes it.
            input.details.erase(name);
            LogInfo("File changed while it was opened for backup: %s", name);
            return INVALID_HANDLE_VALUE;
        }
        bool isLocked = IsLockedFileError(error);
        const DWORD attributes = error == ERROR_ACCESS_DENIED ? GetFileAttributesW(path.wc_str()) : 0;
        // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a failed query
        // would pass for an encrypted file.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kFileAttributeEncrypted)) {
            file = OpenEncryptedFile(name, path, detail, rawContext, isLocked);
            if (rawContext || !isLocked)
                return file;
            // Replaces the access error of the normal open, so that a locked EFS file is handled
            // and logged like other locked files.
            error = ERROR_SHARING_VIOLATION;
        }
        if (error == ERROR_FILE_NOT_FOUND) {
            input.details.erase(name);
            LogInfo("File does not exist to prepare: %s", name);
            return INVALID_HANDLE_VALUE;
        }
        if (!isLocked || IsNetworkPath(name) || fromSnapshot) {
            if (openFailures.Next())
                LogError("Failed to open file for backup: (%d: %s)", int(error), name);
            // The snapshot flag was set before the retry and no longer holds when that retry fails
            // as well.
            SetFlags(detail, kDetailNotOpened, kDetailFromSnapshot);
            return INVALID_HANDLE_VALUE;
        }
        // A snapshot is made at the first locked file that needs one: success fills input.snapshot
        // for later files, and failure sets snapshotFailed, which prevents another attempt.
        if (openFile && !snapshotFailed && (input.snapshot || TakeOnDemandSnapshot())) {
            const wxString snapshotPath = input.snapshot->GetSnapshotPath(name);
            // An empty or unchanged path would lead back to the same locked file, so it counts as
            // skipped.
            if (!snapshotPath.empty() && snapshotPath != name) {
                path = snapshotPath;
                fromSnapshot = true;
                SetFlags(detail, kDetailFromSnapshot);
                continue;
            }
        }
        if (locked.Next())
            LogWarning("Skipping open file: %s", name);
        SetFlags(detail, kDetailSkippedLocked);
        return INVALID_HANDLE_VALUE;
    }
}

// The returned handle is invalid in every case; success shows in rawContext. isLocked tells the
// caller whether a snapshot is worth trying.
HANDLE PrepareFilesThread::OpenEncryptedFile(const wxString& name, const wxString& path,
                                             HistoryFileDetail* detail, void*& rawContext, bool& isLocked)
{
    // Noted before the support test, so that a run without EFS support can report the skipped
    // files in its result.
    efsFileMet = true;
    SetFlags(detail, kDetailEncrypted);
    isLocked = false;
    if (!efsSupport)
        return INVALID_HANDLE_VALUE;
    // Flags of 0 open the file for export, which is the backup direction.
    const DWORD error = OpenEncryptedFileRawW(path.wc_str(), 0, &rawContext);
    if (error == ERROR_SUCCESS)
        return INVALID_HANDLE_VALUE;
    rawContext = nullptr;
    isLocked = error == ERROR_SHARING_VIOLATION;
    if (!isLocked)
        LogError("Failed to open EFS file for backup: (%d: %s)", int(error), path);
    return INVALID_HANDLE_VALUE;
}

bool PrepareFilesThread::TakeOnDemandSnapshot()
{
    Push(PipeMessageCode::SnapshotStart);
    auto session = std::make_unique<VssBackup>();
    bool made = session->InitializeForBackup() && session->StartSnapshotSet(false);
    if (made) {
        for (const wxString& root : GetVolumeRoots())
            session->AddToSnapshotSet(root);
        made = session->DoSnapshotSet();
    }
    // Sent after a failure too, so that the start message is matched by an end.
    Push(PipeMessageCode::SnapshotEnd);
    if (!made) {
        snapshotFailed = true;
        return false;
    }
    // Files from the snapshot are looked up in the journal at the snapshot's time, so the journal
    // is first brought up to that point.
    if (input.updateJournal)
        input.updateJournal();
    input.snapshot = session->CreateSnapshotVolumeMap();
    // The session is kept as long as files are opened through the map's paths;
    // CompleteOnDemandSnapshot releases it.
    onDemandSnapshot = std::move(session);
    return true;
}

void PrepareFilesThread::CompleteOnDemandSnapshot(bool succeeded)
{
    // A snapshot that came with the input has no session here and is left to its owner.
    if (!onDemandSnapshot)
        return;
    onDemandSnapshot->BackupComplete(succeeded);
    onDemandSnapshot.reset();
}

// Chooses between a full copy and a patch. Raw EFS data and files in the to-send state go whole,
// except that a file under a network name may become a patch after the rebase check. Files already
// backed up follow the journal. Null means failure or a stop.
std::unique_ptr<EncodedFile> PrepareFilesThread::EncodeFile(std::size_t index, const wxString& name, HANDLE file,
                                                            void* rawContext, const wxString& path, bool fromSnapshot,
                                                            HistoryFileDetail* detail,
                                                            const BY_HANDLE_FILE_INFORMATION& opened)
{
    std::int32_t stored = 0;
    const std::unique_ptr<PatchInfo> previous = lookahead->GetNewestVersion(index, stored);
    std::uint32_t crc = RecordCrc(name, previous.get(), stored);
    // The file as opened: its size bounds the read, whatever the path
    // names by now.
    WIN32_FILE_ATTRIBUTE_DATA attributes{opened.dwFileAttributes, opened.ftCreationTime, opened.ftLastAccessTime,
                                         opened.ftLastWriteTime,  opened.nFileSizeHigh,  opened.nFileSizeLow};
    // The raw open filled no handle information, so size and times are fetched by path.
    if (rawContext && !GetFileAttributesExW(path.wc_str(), 0, &attributes)) {
        LogSysError("Failed to stat file %s", path);
        return nullptr;
    }
    int type = kFileStateToSend;
    std::int64_t liveTime = 0;
    if (!rawContext) {
        // Through a normal handle the content of an EFS file arrives decrypted, so the bit would
        // misdescribe the stored data; raw exports keep it.
        attributes.dwFileAttributes &= ~kFileAttributeEncrypted;
        if (!fromSnapshot && input.updateJournal)
            liveTime = JournalTimeForLiveFile();
        type = lookahead->GetFileState(index);
    }
    // The time is that of the content: the snapshot's moment, else the last journal pass for a
    // live file, else now. Writes after it belong to a later version.
    const std::int64_t backupTime = fromSnapshot && input.snapshot ? input.snapshot->snapshotTime
                                    : liveTime != 0                ? liveTime
                                                                   : std::int64_t(GetCurrentFileTime());
    const std::int64_t fileSize = std::int64_t(attributes.nFileSizeHigh) << 32 | attributes.nFileSizeLow;

    // The rebase check: a patch of the blocks the signature shows changed
    // replaces the full copy when the signature still holds.
    const auto patchAfterRebaseCheck = [&]() -> std::unique_ptr<EncodedFile> {
        std::unordered_set<std::int64_t> blocks;
        if (!CheckRebase(name, file, *manifest, blocks))
            return nullptr;
        const std::int64_t patchBytes = std::int64_t(blocks.size()) * kChangeBlockSize;
        SetFlags(detail, kDetailPatch, kDetailFullCopy);
        SetPatchSize(detail, patchBytes);
        // CheckRebase may pass only where a previous version exists, as its size is read here. If
        // 81000 bytes are saved, the share total falls by 108000.
        const std::int64_t saved = previous->filesize - patchBytes;
        PushSizeEvent(&events, PipeMessageCode::PreparedSize, -saved);
        PushSizeEvent(&events, PipeMessageCode::SendTotalAdd, -SharesFor(saved));
        return Encode(name, file, nullptr, attributes, backupTime, crc, input.keySchedule, &blocks, previous.get());
    };
    const auto fullCopy = [&] {
        return Encode(name, file, rawContext, attributes, backupTime, crc, input.keySchedule, nullptr, nullptr);
    };
    const auto sentWhole = [&] {
        // Also undoes the patch flag and size left by a rebase patch that failed in the encoder.
        SetFlags(detail, kDetailFullCopy, kDetailPatch);
        SetPatchSize(detail, fileSize);
        return fullCopy();
    };

    if (type == kFileStateToSend) {
        if (!rawContext && IsNetworkPath(name)) {
            // Null without a stop means that no patch could be made, and the full copy takes over;
            // after a stop nothing more is tried.
            if (auto patch = patchAfterRebaseCheck(); patch || IsStopRequested())
                return patch;
        }
        return fullCopy();
    }
    if (type != kFileStateBackedUp) {
        // The null result below also counts the file among the preparation failures.
        if (badType.Next())
            LogError("Bad backup type for file: (%d: %s)", type, name);
        return nullptr;
    }
    // Looked up under the listed name even when the content comes from a snapshot path.
    const DevicePath devicePath = MakeDevicePath(name);
    const FileChanges journal = changes->GetFileChanges(devicePath.device, devicePath.path, backupTime);
    switch (journal.kind) {
    case ChangeUnknown:
        return sentWhole();
    case Recreated:
        if (auto patch = patchAfterRebaseCheck(); patch || IsStopRequested())
            return patch;
        return sentWhole();
    case BlockChanges:
        // No blocks and no size say nothing about the change. No blocks with a known size go on as
        // a patch, for which BeginPatch supplies at least one range.
        if (journal.blocks.empty() && journal.size == -1)
            return sentWhole();
        // The daemon journals a write of the whole file, whatever changed:
        // the signature of the version sent whole last finds the blocks
        // that did. Without one the whole file goes as the patch.
        if (MarksEveryBlock(journal, fileSize)) {
            if (auto patch = patchAfterRebaseCheck(); patch || IsStopRequested())
                return patch;
        }
        [[fallthrough]];
    case Removed: {
        // Copied into a set of its own, because BeginPatch adds the appended blocks to it.
        std::unordered_set<std::int64_t> blocks(journal.blocks.begin(), journal.blocks.end());
        return Encode(name, file, nullptr, attributes, backupTime, crc, input.keySchedule, &blocks, previous.get());
    }
    }
    return nullptr;
}

// Gives live files a time up to which the journal is complete, running a pass only when the last
// one is too old or has served its batch. Within one second, files 1 to 500 share a time and file
// 501 starts a new pass. The caller must have checked that input.updateJournal is set.
std::int64_t PrepareFilesThread::JournalTimeForLiveFile()
{
    if (journalTime == 0 || filesSinceJournalPass >= kFilesPerJournalPass ||
        GetCurrentTimeMs() - journalPassEnd >= kJournalPassIntervalMs) {
        input.updateJournal();
        // Taken after the pass: everything logged up to it is in the journal.
        journalTime = std::int64_t(GetCurrentFileTime());
        // The interval counts from the end of the pass, so a slow pass does not bring on the next
        // one by itself.
        journalPassEnd = GetCurrentTimeMs();
        filesSinceJournalPass = 0;
    }
    ++filesSinceJournalPass;
    return journalTime;
}

// Gets by name the version and checksum state that EncodeFile gets by list index from the
// lookahead.
std::unique_ptr<PatchInfo> PrepareFilesThread::ReadRecordState(const wxString& name, std::uint32_t& crc)
{
    std::int32_t stored = 0;
    std::unique_ptr<PatchInfo> previous = manifest->GetPatchInfo(name, -1, &stored);
    crc = RecordCrc(name, previous.get(), stored);
    return previous;
}

// The checksum runs on from version to version: a later record continues from the stored value,
// while a first one starts at 0xFFFFFFFF and takes in the UTF-8 bytes of the name. Without a
// previous version, stored is ignored.
std::uint32_t PrepareFilesThread::RecordCrc(const wxString& name, const PatchInfo* previous, std::int32_t stored)
{
    if (previous)
        return RegisterFromStoredChecksum(stored);
    std::uint32_t crc = 0xFFFFFFFF;
    const wxScopedCharBuffer bytes = name.utf8_str();
    UpdateCrc32c(crc, bytes.length(), bytes.data());
    return crc;
}

std::unique_ptr<EncodedFile> PrepareFilesThread::Encode(const wxString& name, HANDLE file, void* rawContext,
                                                        const WIN32_FILE_ATTRIBUTE_DATA& attributes,
                                                        std::int64_t backupTime, std::uint32_t& crc,
                                                        const BF_KEY* keySchedule,
                                                        std::unordered_set<std::int64_t>* changedBlocks,
                                                        const PatchInfo* previous)
{
    EncoderInput encoderInput;
    encoderInput.fileName = name;
    encoderInput.sharePool = sharePool.get();
    encoderInput.rsContext = rsContext;
    encoderInput.file = file;
    encoderInput.rawContext = rawContext;
    encoderInput.attributes = attributes;
    encoderInput.keySchedule = keySchedule;
    encoderInput.backupTime = backupTime;
    encoderInput.statusQueue = &events;
    encoderInput.crcState = &crc;
    encoderInput.keepPlainMd5 = keepPlainMd5;
    // The pointer, not the content, selects the form: an empty set still makes a patch, and null
    // makes a full copy, for which previous is not used.
    if (changedBlocks)
        return BeginPatch(encoderInput, kChangeBlockSize, *changedBlocks, previous);
    return BeginFullFile(encoderInput);
}

void PrepareFilesThread::Push(PipeMessageCode code)
{
    events.Push(std::make_unique<PipeMessage>(code));
    // Sends the message on at once, together with those still held, whereas a plain events.Push
    // may leave them waiting.
    events.Forward();
}
