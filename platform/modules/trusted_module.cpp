#include "platform/modules/trusted_module.h"

#include "platform/base/last_error.h"
#include "platform/drives/trusted_owner.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsProtected(const struct stat& info)
{
    return IsTrustedOwner(info.st_uid) && !(info.st_mode & (S_IWGRP | S_IWOTH));
}

int Refuse(int descriptor, DWORD error)
{
    if (descriptor >= 0)
        close(descriptor);
    SetLastError(error);
    return -1;
}

} // namespace

int OpenTrustedModuleFile(const std::string& posixPath, std::string& canonicalPath)
{
    char* resolved = realpath(posixPath.c_str(), nullptr);
    if (!resolved)
        return Refuse(-1, errno == ENOENT || errno == ENOTDIR ? ERROR_MOD_NOT_FOUND : ErrorFromErrno(errno));
    canonicalPath = resolved;
    free(resolved);

    // The checks look at what was opened; a name swapped afterwards needs
    // write access to the folder, which only a trusted owner has.
    const int descriptor = open(canonicalPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0)
        return Refuse(-1, errno == ENOENT ? ERROR_MOD_NOT_FOUND : ErrorFromErrno(errno));
    struct stat file;
    if (fstat(descriptor, &file) != 0)
        return Refuse(descriptor, ErrorFromErrno(errno));
    const size_t slash = canonicalPath.rfind('/');
    const std::string folderPath = slash == 0 ? "/" : canonicalPath.substr(0, slash);
    struct stat folder;
    if (stat(folderPath.c_str(), &folder) != 0)
        return Refuse(descriptor, ErrorFromErrno(errno));
    if (!S_ISREG(file.st_mode) || !IsProtected(file) || !IsProtected(folder))
        return Refuse(descriptor, ERROR_ACCESS_DENIED);
    return descriptor;
}

bool IsTrustedModuleFile(const std::string& posixPath)
{
    std::string canonicalPath;
    const int descriptor = OpenTrustedModuleFile(posixPath, canonicalPath);
    if (descriptor < 0)
        return false;
    close(descriptor);
    return true;
}
