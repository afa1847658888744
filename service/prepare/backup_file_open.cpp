#include "service/prepare/backup_file_open.h"

#include "platform/base/last_error.h"

#include <cstdint>

HANDLE OpenFileForBackup(const wxString& path)
{
    const HANDLE file = CreateFileW(path.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return file;
    std::int64_t size = 0;
    if (!GetFileSizeEx(file, &size) || size == 0)
        return file;
    // A shared lock over the whole content conflicts only with writers' locks.
    OVERLAPPED at{};
    const DWORD low = DWORD(std::uint64_t(size) & 0xFFFFFFFF);
    const DWORD high = DWORD(std::uint64_t(size) >> 32);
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
