#include "platform/security/object_access.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

BOOL SetOpenFolderAccess(int folder, ObjectAccess access, DWORD administratorsGroup)
{
    const gid_t group = access == ObjectAccess::Administrators ? gid_t(administratorsGroup) : 0;
    const mode_t mode = access == ObjectAccess::EveryoneReads    ? 0755
                        : access == ObjectAccess::Administrators ? 02770
                                                                 : 0700;
    // The mode after the owner: a change of owner clears the set-group-id bit.
    if (fchown(folder, 0, group) != 0 || fchmod(folder, mode) != 0)
        return FailWithErrno();
    return TRUE;
}

BOOL SetFolderAccess(const std::wstring& path, ObjectAccess access, DWORD administratorsGroup)
{
    std::string posixPath;
    if (!ToPosixPath(path, posixPath))
        return FALSE;
    const int folder = open(posixPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return FailWithErrno();
    const BOOL set = SetOpenFolderAccess(folder, access, administratorsGroup);
    const DWORD error = GetLastError();
    close(folder);
    SetLastError(error);
    return set;
}
