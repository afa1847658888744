#include "platform/registry/user_hive.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "platform/files/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CreateUserHive(const std::wstring& name, uid_t owner, gid_t group)
{
    wchar_t windowsFolder[MAX_PATH];
    const DWORD length = GetWindowsDirectoryW(windowsFolder, MAX_PATH);
    std::string usersFolder;
    if (length == 0 || length >= MAX_PATH ||
        !ToPosixPath(std::wstring(windowsFolder, length) + L"\\registry\\users", usersFolder))
        return false;
    if (name.empty() || name.find_first_of(L"\\/") != std::wstring::npos || name[0] == L'.') {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const std::string folder = usersFolder + "/" + ToUtf8(name);
    const bool created = mkdir(folder.c_str(), 0700) == 0;
    if (!created && errno != EEXIST)
        return FailWithErrno();
    // The folder of all hives is sticky: nobody else can swap this entry
    // between the mkdir and the open.
    const int hive = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (hive < 0)
        return FailWithErrno();
    struct stat status;
    bool owned = fstat(hive, &status) == 0;
    if (owned && created) {
        owned = fchmod(hive, 0700) == 0 &&
                ((status.st_uid == owner && status.st_gid == group) || fchown(hive, owner, group) == 0);
    } else if (owned && status.st_uid != owner) {
        errno = EACCES;
        owned = false;
    }
    const int error = errno;
    close(hive);
    if (!owned) {
        SetLastError(ErrorFromErrno(error));
        return false;
    }
    return true;
}
