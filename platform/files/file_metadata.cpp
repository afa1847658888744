/*
 * Reads and sets a file's times and its read-only state, translating between Windows values and
 * POSIX modes and timespecs. The calls that take a handle get its descriptor from
 * GetHandleDescriptor, which first moves a private file held in memory to disk and hands the file
 * pointer to the descriptor. Setting by path opens a descriptor of its own for the length of the
 * call. Times count 100 ns ticks from 1601 on one side and seconds from 1970 on the other.
 */
#include "platform/files/file_metadata.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/files/file_information.h"
#include "platform/files/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kEpochDifference = 11644473600ULL;

// A null time becomes UTIME_OMIT, which makes futimens leave that time alone. 116444736000000015
// ticks give 0 s and 1500 ns. A time before 1970 gets negative seconds, while the nanoseconds stay
// in 0 to 999999900 as timespec needs.
timespec ToTimespec(const FILETIME* time)
{
    if (!time)
        return timespec{0, UTIME_OMIT};
    const std::uint64_t ticks = FileTimeToUInt64(*time);
    const std::int64_t seconds = std::int64_t(ticks / 10000000ULL) - std::int64_t(kEpochDifference);
    return timespec{time_t(seconds), long(ticks % 10000000ULL) * 100};
}

std::int64_t ToFileTime(const timespec& time)
{
    return (std::int64_t(time.tv_sec) + std::int64_t(kEpochDifference)) * 10000000 + time.tv_nsec / 100;
}

} // namespace

BOOL SetFileAttributesW(const wchar_t* path, DWORD attributes)
{
    std::string posixPath;
    if (!path || !ToPosixPath(path, posixPath))
        return FALSE;
    // On a descriptor opened without following a link, so that the change
    // lands on the file that was checked.
    const int descriptor = open(posixPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        // ELOOP is what O_NOFOLLOW gives for a link as the last component; it is reported as a
        // refusal.
        if (errno == ELOOP) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return FailWithErrno();
    }
    struct stat info;
    bool changed = fstat(descriptor, &info) == 0;
    if (changed) {
        // The mask keeps the set-id and sticky bits. Read-only turns 0664 into 0444, and clearing
        // it afterwards gives 0644: only the owner's write bit comes back.
        mode_t mode = info.st_mode & 07777;
        mode = (attributes & FILE_ATTRIBUTE_READONLY) ? mode & ~mode_t(0222) : mode | S_IWUSR;
        changed = fchmod(descriptor, mode) == 0;
    }
    // Saved first, because close may change errno.
    const int error = errno;
    close(descriptor);
    if (!changed) {
        SetLastError(ErrorFromErrno(error));
        return FALSE;
    }
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    const int descriptor = GetHandleDescriptor(file);
    if (descriptor < 0)
        return FALSE;
    const timespec times[2] = {ToTimespec(lastAccess), ToTimespec(lastWrite)};
    if (futimens(descriptor, times) != 0)
        return FailWithErrno();
    return TRUE;
}

BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, void* info, DWORD size)
{
    const int descriptor = GetHandleDescriptor(file);
    if (descriptor < 0)
        return FALSE;
    if (infoClass != FileBasicInfo || !info || size < sizeof(FILE_BASIC_INFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return FailWithErrno();
    auto& basic = *static_cast<FILE_BASIC_INFO*>(info);
    // struct stat has no birth time, so the last-write time stands in for the creation time.
    basic.CreationTime = ToFileTime(status.st_mtim);
    basic.LastAccessTime = ToFileTime(status.st_atim);
    basic.LastWriteTime = ToFileTime(status.st_mtim);
    basic.ChangeTime = ToFileTime(status.st_ctim);
    basic.FileAttributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if (!(status.st_mode & 0222))
        basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    return TRUE;
}

BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, const void* info, DWORD size)
{
    const int descriptor = GetHandleDescriptor(file);
    if (descriptor < 0)
        return FALSE;
    if (infoClass != FileBasicInfo || !info || size < sizeof(FILE_BASIC_INFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto& basic = *static_cast<const FILE_BASIC_INFO*>(info);
    if (basic.FileAttributes != 0) {
        // The file's own mode is only read when the attributes carry none.
        DWORD permissions = 0;
        mode_t mode = 0;
        // Carried permissions replace the whole mode, so set-id and sticky bits are dropped;
        // without them the current mode is kept as the base. Carried 0750 with the read-only
        // attribute ends as 0550, without it as 0750.
        if (PosixPermissionsOf(basic.FileAttributes, permissions)) {
            mode = mode_t(permissions);
        } else {
            struct stat status;
            if (fstat(descriptor, &status) != 0)
                return FailWithErrno();
            mode = status.st_mode & 07777;
        }
        mode = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) ? mode & ~mode_t(0222) : mode | S_IWUSR;
        if (fchmod(descriptor, mode) != 0)
            return FailWithErrno();
    }
    FILETIME lastAccess = UInt64ToFileTime(std::uint64_t(basic.LastAccessTime));
    FILETIME lastWrite = UInt64ToFileTime(std::uint64_t(basic.LastWriteTime));
    // A time of 0 is passed on as null, so that it is left unchanged instead of being set to 1601.
    const timespec times[2] = {ToTimespec(basic.LastAccessTime ? &lastAccess : nullptr),
                               ToTimespec(basic.LastWriteTime ? &lastWrite : nullptr)};
    if (futimens(descriptor, times) != 0)
        return FailWithErrno();
    return TRUE;
}
