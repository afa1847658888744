#include "platform/temp/private_folder.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Fail(DWORD error)
{
    SetLastError(error);
    return false;
}

DWORD MissingOr(int error)
{
    return error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error);
}

} // namespace

bool IsProtectedFolder(const std::wstring& path)
{
    std::string posixPath;
    if (!ToPosixPath(path, posixPath))
        return false;
    struct stat info;
    if (stat(posixPath.c_str(), &info) != 0)
        return Fail(MissingOr(errno));
    if (!S_ISDIR(info.st_mode))
        return Fail(ERROR_DIRECTORY);
    const bool trustedOwner = info.st_uid == geteuid() || info.st_uid == 0;
    const bool othersMayWrite = info.st_mode & (S_IWGRP | S_IWOTH);
    if (!trustedOwner || (othersMayWrite && !(info.st_mode & S_ISVTX)))
        return Fail(ERROR_ACCESS_DENIED);
    return true;
}

bool CreatePrivateFolder(const std::wstring& path)
{
    std::string posixPath;
    if (!ToPosixPath(path, posixPath))
        return false;
    if (mkdir(posixPath.c_str(), 0700) != 0 && errno != EEXIST)
        return Fail(MissingOr(errno));
    // Whether made just now or found, what is there now decides: an entry
    // planted before us must not pass for our folder.
    struct stat info;
    if (lstat(posixPath.c_str(), &info) != 0)
        return Fail(MissingOr(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)))
        return Fail(ERROR_ACCESS_DENIED);
    return true;
}
