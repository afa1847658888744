// The result codes that the backup engine's own steps produce, beside the
// server communication's (net/reply_codes.h). Agents store them as their
// result and the history records them, so the numbers are fixed.
//
// Thread-safety: constants only.
#pragma once

#include <cstdint>

namespace ResultCode {
// Reconciling the file states with the manifest failed.
constexpr std::int32_t FileStateSyncFailed = -3;
// The snapshot taken for a locked file failed; locked files were skipped.
constexpr std::int32_t OnDemandSnapshotFailed = -11;
// Files were skipped because they were locked.
constexpr std::int32_t LockedFilesSkipped = -15;
// Files could not be opened.
constexpr std::int32_t FilesNotOpened = -16;
// No local manifest could be opened.
constexpr std::int32_t ManifestNotLoaded = -22;
// Locked files skipped where no snapshot can be had: on Windows 2000, or
// without an NTFS volume.
constexpr std::int32_t LockedFilesSkippedOnWindows2000 = -26;
constexpr std::int32_t LockedFilesSkippedNoNtfs = -27;
// Encrypted files were met while their raw backup is switched off.
constexpr std::int32_t EfsFilesSkipped = -31;
// A writer of a selected VSS backup set failed in an otherwise good run.
constexpr std::int32_t VssWriterFailed = -34;
// Files could not be prepared (read, encoded or their share files
// written, as on a full disk): they were not sent.
constexpr std::int32_t FilesNotPrepared = -37;
// The servers took a batch, but the manifest or the file states could not
// record it: the run stops; the next one finds the manifest out of step.
constexpr std::int32_t CommitNotStored = -38;
// The run's history row could not be saved.
constexpr std::int32_t HistoryNotSaved = -39;
} // namespace ResultCode
