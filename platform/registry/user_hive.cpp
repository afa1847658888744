/*
 * Makes a user's registry folder or accepts the one already there, checking and changing ownership
 * through an open descriptor so that the path is not resolved again after the open.
 */
#include "platform/registry/user_hive.h"

#include "platform/base/last_error.h"
#include "platform/drives/name_encoding.h"
#include "platform/registry/hive.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CreateUserHive(const std::wstring& name, uid_t owner, gid_t group)
{
    uid_t user;
    if (!GetHiveUser(name, user)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::string usersFolder;
    if (!GetUsersFolder(usersFolder))
        return false;
    const std::string folder = usersFolder + "/" + ToUtf8(name);
    const bool created = mkdir(folder.c_str(), 0700) == 0;
    if (!created && errno != EEXIST)
        return FailWithErrno();
    // Only root writes to the folder of all hives: nobody else can swap
    // this entry between the mkdir and the open.
    const int hive = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (hive < 0)
        return FailWithErrno();
    struct stat status;
    bool owned = fstat(hive, &status) == 0;
    if (owned && created) {
        // fchmod makes the mode exact because the umask may have cleared bits in mkdir; fchown is
        // skipped when both ids already match.
        owned = fchmod(hive, 0700) == 0 &&
                ((status.st_uid == owner && status.st_gid == group) || fchown(hive, owner, group) == 0);
    } else if (owned && status.st_uid != owner) {
        errno = EACCES;
        owned = false;
    }
    // close may change errno, so the cause is kept first.
    const int error = errno;
    close(hive);
    if (!owned) {
        SetLastError(ErrorFromErrno(error));
        return false;
    }
    return true;
}
