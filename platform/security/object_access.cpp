#include "platform/security/object_access.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

BOOL SetPosixFolderAccess(const std::string& posixPath, ObjectAccess access, DWORD administratorsGroup)
{
    const int folder = open(posixPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return FailWithErrno();
    const gid_t group = access == ObjectAccess::Administrators ? gid_t(administratorsGroup) : 0;
    const mode_t mode = access == ObjectAccess::EveryoneReads    ? 0755
                        : access == ObjectAccess::Administrators ? 02770
                                                                 : 0700;
    // The mode after the owner: a change of owner clears the set-group-id bit.
    const bool set = fchown(folder, 0, group) == 0 && fchmod(folder, mode) == 0;
    const int error = errno;
    close(folder);
    if (!set) {
        SetLastError(ErrorFromErrno(error));
        return FALSE;
    }
    return TRUE;
}

BOOL SetFolderAccess(const std::wstring& path, ObjectAccess access, DWORD administratorsGroup)
{
    std::string posixPath;
    return ToPosixPath(path, posixPath) && SetPosixFolderAccess(posixPath, access, administratorsGroup);
}
