/*
 * Turns what statx reports about an open file or a path into one Windows-style attribute record,
 * and reads the permissions back out of such a record. Both lookups end in Fill, which also looks
 * at the file's folder to tell whether the file's owner and group differ from it. The lookup by
 * handle asks the descriptor and needs the path only for the name and the folder; the lookup by
 * name asks the path and describes a link itself, not its target.
 */
#include "platform/files/file_information.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/files/files.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

FILETIME FileTimeOf(const struct statx_timestamp& time)
{
    constexpr std::int64_t epochDifference = 11644473600LL;
    // A time before 1601 would make the sum negative and wrap to a huge unsigned value, so it
    // becomes 0. Otherwise 0 s and 1500 ns, just after the start of 1970, give 116444736000000015.
    if (time.tv_sec < -epochDifference)
        return UInt64ToFileTime(0);
    return UInt64ToFileTime(std::uint64_t(time.tv_sec + epochDifference) * 10000000ULL + time.tv_nsec / 100);
}

// The record of a statx result of the file at posixPath.
void Fill(const struct statx& info, const std::string& posixPath, BY_HANDLE_FILE_INFORMATION& record)
{
    const size_t slash = posixPath.rfind('/');
    const std::string_view name = std::string_view(posixPath).substr(slash == std::string::npos ? 0 : slash + 1);
    // Unknown for a file whose folder cannot be looked at: other than its.
    struct stat folder {};
    // -1 is no valid id, so when the folder's stat fails, or the path has no slash, both the
    // other-owner and the other-group mark are set.
    folder.st_uid = uid_t(-1);
    folder.st_gid = gid_t(-1);
    if (slash != std::string::npos)
        stat(slash == 0 ? "/" : posixPath.substr(0, slash).c_str(), &folder);
    DWORD attributes = 0;
    if (S_ISLNK(info.stx_mode))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    else if (S_ISDIR(info.stx_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(info.stx_mode))
        attributes |= FILE_ATTRIBUTE_DEVICE;
    if (!(info.stx_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (S_ISREG(info.stx_mode))
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    // The mode mark tells permissions 0000 from a record that carries none. Mode 0640 is 0x1A0, so
    // the two parts together give 0x11A00000.
    attributes |= FILE_ATTRIBUTE_POSIX_MODE | (DWORD(info.stx_mode & 0777) << kPosixPermissionsShift);
    if (info.stx_uid != folder.st_uid)
        attributes |= FILE_ATTRIBUTE_POSIX_OTHER_OWNER;
    if (info.stx_gid != folder.st_gid)
        attributes |= FILE_ATTRIBUTE_POSIX_OTHER_GROUP;
    record.dwFileAttributes = attributes;
    record.ftCreationTime = FileTimeOf((info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime);
    record.ftLastAccessTime = FileTimeOf(info.stx_atime);
    record.ftLastWriteTime = FileTimeOf(info.stx_mtime);
    const std::uint64_t device = makedev(info.stx_dev_major, info.stx_dev_minor);
    // Folds the upper half of the device number into the lower, so that both count in 32 bits:
    // device 8:1 gives 0x801.
    record.dwVolumeSerialNumber = DWORD(device ^ (device >> 32));
    const std::uint64_t size = S_ISDIR(info.stx_mode) ? 0 : info.stx_size;
    record.nFileSizeHigh = DWORD(size >> 32);
    record.nFileSizeLow = DWORD(size & 0xFFFFFFFF);
    record.nNumberOfLinks = info.stx_nlink;
    record.nFileIndexHigh = DWORD(info.stx_ino >> 32);
    record.nFileIndexLow = DWORD(info.stx_ino & 0xFFFFFFFF);
}

} // namespace

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information)
{
    // A private file still held in memory moves to disk here, so that there is an inode to
    // describe.
    const int descriptor = GetHandleDescriptor(file);
    if (descriptor < 0 || !information) {
        SetLastError(descriptor < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct statx info;
    if (statx(descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return FailWithErrno();
    Fill(info, GetHandlePosixPath(file), *information);
    return TRUE;
}

BOOL GetFileInformationByName(const wchar_t* path, BY_HANDLE_FILE_INFORMATION* information)
{
    std::string posixPath;
    if (!path || !information) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!ToPosixPath(path, posixPath))
        return FALSE;
    struct statx info;
    if (statx(AT_FDCWD, posixPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
        return FALSE;
    }
    Fill(info, posixPath, *information);
    return TRUE;
}

// permissions is written in both cases, so a caller must go by the result: 0 can be a real mode.
bool PosixPermissionsOf(DWORD attributes, DWORD& permissions)
{
    permissions = (attributes & FILE_ATTRIBUTE_POSIX_PERMISSIONS) >> kPosixPermissionsShift;
    return (attributes & FILE_ATTRIBUTE_POSIX_MODE) != 0;
}
