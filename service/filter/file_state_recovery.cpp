/*
 * Decides which files in state 1 can still be sent as patches and resets the rest to be sent
 * whole. RecoverFileStatesSince narrows the candidates by metadata and journal times, while
 * RecoverAllFileStates takes them all; both end in ApplyFileStateRecovery. That runs
 * RecalculateFileChanges on each file, first on the live file and then, for locked ones, on a
 * volume snapshot. Found differences go into the journal, and failures gather in one list that is
 * stored in a single step at the end. The persistent recover flag carries unfinished work over to
 * a later pass.
 */
#include "service/filter/file_state_recovery.h"

#include "platform/files/file_metadata.h"
#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/settings/state_keys.h"
#include "runtime/system/device_path.h"
#include "runtime/system/volume_map.h"
#include "runtime/threads/stop_utils.h"
#include "runtime/threads/time_utils.h"
#include "service/filter/recovery_snapshot.h"
#include "service/prepare/encoded_version.h"
#include "service/signatures/signature_comparison.h"
#include "service/streams/memory_stream.h"
#include "stores/changes/changes_db.h"
#include "stores/changes/filter_op_type.h"
#include "stores/manifest/manifest_files.h"

#include <map>
#include <mutex>

namespace {

// Paths with either attribute skip the time and size checks and go straight to recalculation.
constexpr DWORD kDirectoryOrReparsePoint = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
// FILETIME counts 100 ns units from 1601; subtracting this and dividing by 10000000 gives Unix
// seconds, the unit of the manifest's times.
constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000LL;

std::mutex makerMutex;
RecoverySnapshotMaker snapshotMaker;

std::unique_ptr<RecoverySnapshot> MakeSnapshot(const wxString& volumeRoot)
{
    RecoverySnapshotMaker maker;
    {
        // The lock covers only the copy. The maker itself runs unlocked, so a slow snapshot never
        // holds up SetRecoverySnapshotMaker.
        std::lock_guard lock(makerMutex);
        maker = snapshotMaker;
    }
    // Null when no maker is set; the caller then rebases the volume's locked files.
    return maker ? maker(volumeRoot) : nullptr;
}

// A stop request ends a recovery before it changes any file state; it runs
// again at the next start.
bool StopRecovery()
{
    if (!IsStopRequested())
        return false;
    LogWarning("File state recovery stopped; it runs again at the next start");
    // ProcessFilterLog answers this flag with a recovery of every file after its next successful
    // pass, so the blind timestamp of the stopped run need not be kept.
    SetRecoverFileStates(true);
    return true;
}

// Marks the blocks that differ as written; false on a journal failure.
bool AddChangedBlocks(FilterLogUpdater& journal, const wxString& path, const ByteBuffer& stored,
                      const ByteBuffer& current, std::uint32_t blockSize, std::int64_t size)
{
    // One time for all ranges of the file: that of the recovery, since the real time of the missed
    // writes is unknown.
    const std::int64_t timestamp = std::int64_t(GetCurrentFileTime());
    const DevicePath devicePath = MakeDevicePath(path);
    const std::int64_t fileId = journal.GetFileId(devicePath.device, devicePath.path);
    if (fileId == -1)
        return false;
    return ForEachChangedRange(stored, current, blockSize, size, [&](std::int64_t start, std::int64_t end) {
        return journal.AddEntry(fileId, timestamp, OpWrite, start, end);
    });
}

} // namespace

void SetRecoverySnapshotMaker(RecoverySnapshotMaker maker)
{
    std::lock_guard lock(makerMutex);
    snapshotMaker = std::move(maker);
}

ManifestPtr OpenRecoveryManifest(SqliteManifest* manifest)
{
    if (manifest) {
        // The returned pointer gets a reference of its own, so the caller's stays valid after the
        // recovery drops this one.
        manifest->AddRef();
        return ManifestPtr(manifest);
    }
    ManifestPtr current = OpenManifest(wxString(), false);
    if (current && current->IsOpen())
        return current;
    LogError("Unable to open manifest to recover file states, rebasing all files.");
    // Logged by the store; the recovery then stays scheduled for the next
    // pass.
    (void)FileStateDb().ResetAllStates();
    // A journal that cannot be emptied is only logged; the caller gets null either way and
    // recovers nothing.
    try {
        FilterLogUpdater().ClearAll();
    } catch (const FilterLogUpdaterException& error) {
        LogError("%s", error.GetMessage());
    }
    return nullptr;
}

bool ChangedSinceBackup(const wxString& path, std::uint32_t backupTime)
{
    // Access 0 asks for metadata only, so a file that others hold open for writing can still be
    // queried.
    HANDLE file = CreateFileW(path.wc_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return true;
    FILE_BASIC_INFO basic{};
    const bool known = GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(file);
    // The division drops fractions, so a change in the very second of the backup counts as
    // changed: with backupTime 1700000000, a change at 1700000000.5 gives 1700000000 and returns
    // true.
    return !known || (basic.ChangeTime - kUnixEpochAsFileTime) / 10000000 >= std::int64_t(backupTime);
}

void RecoverFileStatesSince(std::int64_t blindTimestamp, SqliteManifest& manifest)
{
    LogInfo("Recovering file states based on blind timestamp %lld", static_cast<long long>(blindTimestamp));
    FileStateDb fileStates;
    ChangesDb changes;
    std::vector<wxString> recover;
    for (const wxString& path : fileStates.GetFilesWithStateOne()) {
        if (StopRecovery())
            return;
        WIN32_FILE_ATTRIBUTE_DATA data;
        // A file that is gone, is no plain file or has no manifest entry has nothing to compare
        // its times with.
        if (!GetFileAttributesExW(path.wc_str(), 0, &data) || (data.dwFileAttributes & kDirectoryOrReparsePoint) ||
            !manifest.HasFile(path)) {
            recover.push_back(path);
            continue;
        }
        const std::int64_t lastWrite = std::int64_t(FileTimeToUInt64(data.ftLastWriteTime));
        // The high half is widened before the shift: high 1 and low 5 give 4294967301.
        const std::int64_t size = std::int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        const std::unique_ptr<PatchInfo> patch = manifest.GetPatchInfo(path, 0);
        // The manifest keeps whole seconds and the padded size, so both sides are brought to that
        // form before they are compared.
        if (patch && (lastWrite - kUnixEpochAsFileTime) / 10000000 == std::int64_t(patch->mtime) &&
            StoredFileSize(size, true) == patch->filesize) {
            // Matching proves nothing for a file touched since its backup:
            // an edit put back to the same second and padded size is found
            // only by its content.
            if (ChangedSinceBackup(path, patch->backuptime)) {
                LogInfo("%s changed since its last backup; comparing its content", path);
                recover.push_back(path);
            }
            continue;
        }
        const DevicePath devicePath = MakeDevicePath(path);
        const std::int64_t lastChange = changes.GetLastChangeTime(devicePath.device, devicePath.path);
        if (lastWrite != 0 && lastChange != -1) {
            // The journal is believed only when lastWrite <= lastChange < blindTimestamp. With a
            // last write at 100 and a blind time of 200, an entry at 150 leaves the file
            // patchable, while 90 misses the write and 200 falls into the blind period.
            if (lastChange < lastWrite || lastChange >= blindTimestamp)
                recover.push_back(path);
            else
                LogInfo("%s matches mtime for filter; leaving patchable", path);
        } else {
            // Without a last write or any journal entry there is no order to check, so the content
            // has to decide.
            recover.push_back(path);
            LogInfo("Rebasing %s because there's something crazy with mtimes.", path);
        }
    }
    ApplyFileStateRecovery(recover, manifest, fileStates);
}

void RecoverAllFileStates(SqliteManifest& manifest)
{
    FileStateDb fileStates;
    ApplyFileStateRecovery(fileStates.GetFilesWithStateOne(), manifest, fileStates);
}

void ApplyFileStateRecovery(const std::vector<wxString>& paths, SqliteManifest& manifest, FileStateDb& fileStates)
{
    std::vector<wxString> rebase;
    try {
        FilterLogUpdater journal;
        // Grouped by device so that each volume needs one snapshot, however many of its files are
        // locked.
        std::map<wxString, std::vector<wxString>> lockedByVolume;
        for (const wxString& path : paths) {
            if (StopRecovery())
                return;
            // Outcome 1 needs no action here: the file keeps state 1 and its new journal entries.
            const int outcome = RecalculateFileChanges(journal, path, nullptr, manifest);
            if (outcome == -1)
                lockedByVolume[MakeDevicePath(path).device].push_back(path);
            else if (outcome == 0)
                rebase.push_back(path);
        }
        for (const auto& [device, locked] : lockedByVolume) {
            const std::unique_ptr<RecoverySnapshot> snapshot = MakeSnapshot(GetVolumeRootForDevice(device));
            for (const wxString& path : locked) {
                if (!snapshot) {
                    LogInfo("Rebasing %s; snapshot failed.", path);
                    rebase.push_back(path);
                    continue;
                }
                HANDLE file = snapshot->OpenSnapshotFile(path);
                if (file == INVALID_HANDLE_VALUE) {
                    LogInfo("Rebasing %s; unable to open from snapshot: %d", path, int(GetLastError()));
                    rebase.push_back(path);
                    continue;
                }
                // No third try follows, so anything but 1 means a rebase.
                if (RecalculateFileChanges(journal, path, file, manifest) != 1)
                    rebase.push_back(path);
                CloseHandle(file);
            }
            if (snapshot)
                snapshot->Complete();
        }
    } catch (const FilterLogUpdaterException& error) {
        // Without the journal no change can be recorded: every file is sent whole.
        LogError("%s", error.GetMessage());
        // This replaces the list gathered so far, so files already recalculated with success are
        // rebased too.
        rebase = paths;
    }
    // Cleared only once the states are stored: a failed write recovers again.
    if (rebase.empty() || fileStates.SetFileStates(rebase, kFileStateToSend, false))
        SetRecoverFileStates(false);
}

int RecalculateFileChanges(FilterLogUpdater& journal, const wxString& path, HANDLE handle, SqliteManifest& manifest)
{
    SignatureHeader header;
    ByteBuffer stored;
    // Checked before the file is opened: without a signature of the latest version there is
    // nothing to compare the content with.
    if (!ReadSignatureOfLatestVersion(path, manifest, header, stored))
        return 0;
    HANDLE file = handle;
    if (!file) {
        // Sharing only reads keeps writers out while the blocks are hashed. A writer that is
        // already there makes the open fail with a sharing violation, the one error worth a second
        // try from a snapshot.
        file = CreateFileW(path.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            LogInfo("Unable to open file to recalc rdads: %s: %d", path, int(error));
            return error == ERROR_SHARING_VIOLATION ? -1 : 0;
        }
    }
    // Handles opened here are closed here; a snapshot's belong to the caller.
    struct OwnHandle {
        HANDLE file;
        bool own;
        ~OwnHandle()
        {
            if (own)
                CloseHandle(file);
        }
    } closer{file, file != handle};

    std::int64_t size = 0;
    wxMemoryStream current;
    // A file that cannot be read whole leaves its unread tail as changed.
    if (!HashCurrentBlocks(path, file, header.blockSize, size, current))
        return 0;
    if (!AddChangedBlocks(journal, path, stored, current.GetBuffer(), header.blockSize, size)) {
        LogError("Failed to use filter distil log during recovery: %s", path);
        return 0;
    }
    LogInfo("Did *not* rebase %s.", path);
    return 1;
}
