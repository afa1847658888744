#include "platform/security/object_access.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

BOOL SetOpenFolderAccess(int folder, ObjectAccess access, DWORD administratorsGroup)
{
    const bool administrators =
        access == ObjectAccess::Administrators || access == ObjectAccess::AdministratorsEveryoneReads;
    const gid_t group = administrators ? gid_t(administratorsGroup) : 0;
    const mode_t mode = access == ObjectAccess::EveryoneReads                 ? 0755
                        : access == ObjectAccess::Administrators              ? 02770
                        : access == ObjectAccess::AdministratorsEveryoneReads ? 02775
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

BOOL InheritFolderGroupAccess(const std::string& posixPath)
{
    const size_t slash = posixPath.rfind('/');
    if (slash == std::string::npos || slash + 1 == posixPath.size()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    const std::string folderPath = slash == 0 ? std::string("/") : posixPath.substr(0, slash);
    const int folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return FailWithErrno();
    // O_PATH: closing any other descriptor of the file would drop the record
    // locks this process holds on it, a database's locks among them.
    const int file = openat(folder, posixPath.c_str() + slash + 1, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat folderStatus;
    struct stat fileStatus;
    BOOL done = TRUE;
    if (file < 0 || fstat(folder, &folderStatus) != 0 || fstat(file, &fileStatus) != 0) {
        done = FailWithErrno();
    } else if ((folderStatus.st_mode & (S_ISGID | S_IWGRP)) != (S_ISGID | S_IWGRP)) {
        // Not a folder whose entries share its group.
    } else if (!S_ISREG(fileStatus.st_mode) || fileStatus.st_nlink != 1 ||
               (geteuid() != 0 && fileStatus.st_uid != geteuid())) {
        SetLastError(ERROR_ACCESS_DENIED);
        done = FALSE;
    } else {
        const mode_t mode = (fileStatus.st_mode & 0600) | (folderStatus.st_mode & 060) |
                            (fileStatus.st_mode & folderStatus.st_mode & 06);
        // A path descriptor takes no fchmod; its /proc name reaches the same file.
        const std::string byDescriptor = "/proc/self/fd/" + std::to_string(file);
        // Group first: changing it clears set-id bits, and the mode then is exact.
        if ((fileStatus.st_gid != folderStatus.st_gid &&
             fchownat(file, "", uid_t(-1), folderStatus.st_gid, AT_EMPTY_PATH) != 0) ||
            ((fileStatus.st_mode & 07777) != mode && chmod(byDescriptor.c_str(), mode) != 0))
            done = FailWithErrno();
    }
    const DWORD error = GetLastError();
    if (file >= 0)
        close(file);
    close(folder);
    SetLastError(error);
    return done;
}
