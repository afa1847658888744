/*
 * Opens a file for backup by looking at the record behind its name, opening it, and comparing the
 * open handle's record with the first. A mismatch ends in ERROR_FILE_CHANGED. A file that passes
 * is then probed for a conflicting lock, which ends in ERROR_LOCK_VIOLATION, a code that
 * IsLockedFileError recognises and ERROR_FILE_CHANGED is not.
 */
#include "service/prepare/backup_file_open.h"

#include "platform/base/last_error.h"

#include <cstdint>

namespace {

bool IsPlainFile(const BY_HANDLE_FILE_INFORMATION& record)
{
    return !(record.dwFileAttributes &
             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& one, const BY_HANDLE_FILE_INFORMATION& other)
{
    // A file index is unique only within its volume, so the serial number has to match as well.
    return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
}

HANDLE Changed(HANDLE file)
{
    // Closing comes before SetLastError, since CloseHandle may change the last error itself.
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    SetLastError(ERROR_FILE_CHANGED);
    return INVALID_HANDLE_VALUE;
}

} // namespace

HANDLE OpenFileForBackup(const wxString& path, BY_HANDLE_FILE_INFORMATION& opened)
{
    BY_HANDLE_FILE_INFORMATION named;
    if (!GetFileInformationByName(path.wc_str(), &named))
        return INVALID_HANDLE_VALUE;
    if (!IsPlainFile(named))
        return Changed(INVALID_HANDLE_VALUE);
    const HANDLE file = CreateFileW(path.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A link or a pipe put there since the look.
        const DWORD error = GetLastError();
        return error == ERROR_CANT_RESOLVE_FILENAME || error == ERROR_ACCESS_DENIED ? Changed(file) : file;
    }
    if (!GetFileInformationByHandle(file, &opened) || !IsPlainFile(opened) || !SameFile(named, opened))
        return Changed(file);
    // Joins the two halves: high 1 and low 5 give 4294967301.
    const std::int64_t size = std::int64_t(opened.nFileSizeHigh) << 32 | opened.nFileSizeLow;
    // An empty file has no bytes that a lock could cover, so the probe is skipped.
    if (size == 0)
        return file;
    // A shared lock over the whole content conflicts only with writers' locks.
    OVERLAPPED at{};
    const DWORD low = DWORD(std::uint64_t(size) & 0xFFFFFFFF);
    const DWORD high = DWORD(std::uint64_t(size) >> 32);
    // Without the exclusive flag the lock is a shared one. It serves only as a test, so it is
    // released at once.
    if (LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, low, high, &at)) {
        UnlockFile(file, 0, 0, low, high);
        return file;
    }
    // A file system without such locks has no lock to run into.
    if (GetLastError() != ERROR_LOCK_VIOLATION)
        return file;
    CloseHandle(file);
    SetLastError(ERROR_LOCK_VIOLATION);
    return INVALID_HANDLE_VALUE;
}

bool IsLockedFileError(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}
