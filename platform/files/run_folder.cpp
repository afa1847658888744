/*
 * Makes the run folder if needed, then opens it once and does its checks and any change of mode on
 * that descriptor, so both concern the same folder even if the path is changed meanwhile.
 */
#include "platform/files/run_folder.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/trusted_owner.h"
#include "platform/files/ensure_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks the open folder and lets everyone enter it where the caller may.
bool CheckAndOpenUp(int folder)
{
    struct stat info;
    if (fstat(folder, &info) != 0)
        return FailWithErrno();
    if (!IsTrustedOwner(info.st_uid) || (info.st_mode & (S_IWGRP | S_IWOTH))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const mode_t everyoneEnters = S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    // A trusted owner's folder that is not the caller's own is accepted with its mode unchanged,
    // even when others cannot enter it.
    if ((info.st_mode & everyoneEnters) == everyoneEnters || info.st_uid != geteuid())
        return true;
    // Bits are only added: 0700 becomes 0755. Group and others gain no write right, as the check
    // above has refused folders that had one.
    return fchmod(folder, (info.st_mode & 07777) | everyoneEnters) == 0 || FailWithErrno();
}

} // namespace

bool PrepareRunFolder(std::string& folder)
{
    if (!ToPosixPath(L"C:\\run", folder) || !EnsureFolderTree(folder))
        return false;
    const int opened = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            SetLastError(ERROR_ACCESS_DENIED);
        else
            FailWithErrno();
        return false;
    }
    const bool usable = CheckAndOpenUp(opened);
    // Kept across close, which may set an error of its own, so the caller sees why the check
    // failed.
    const DWORD error = GetLastError();
    close(opened);
    SetLastError(error);
    return usable;
}
