#include "platform/security/trusted_file.h"

#include "platform/base/last_error.h"
#include "platform/drives/trusted_owner.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsProtected(const struct stat& info, mode_t othersWriting)
{
    return IsTrustedOwner(info.st_uid) && !(info.st_mode & othersWriting);
}

int Refuse(int descriptor, DWORD error)
{
    if (descriptor >= 0)
        close(descriptor);
    SetLastError(error);
    return -1;
}

} // namespace

int OpenTrustedFile(const std::string& posixPath, TrustedFolderWriters folderWriters, std::string& canonicalPath)
{
    char* resolved = realpath(posixPath.c_str(), nullptr);
    if (!resolved)
        return Refuse(-1, errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
    canonicalPath = resolved;
    free(resolved);

    const int descriptor = open(canonicalPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0)
        return Refuse(-1, errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
    struct stat file;
    if (fstat(descriptor, &file) != 0)
        return Refuse(descriptor, ErrorFromErrno(errno));
    const size_t slash = canonicalPath.rfind('/');
    const std::string folderPath = slash == 0 ? "/" : canonicalPath.substr(0, slash);
    struct stat folder;
    if (stat(folderPath.c_str(), &folder) != 0)
        return Refuse(descriptor, ErrorFromErrno(errno));
    const mode_t folderOthersWriting = folderWriters == TrustedFolderWriters::Owner ? S_IWGRP | S_IWOTH : S_IWOTH;
    if (!S_ISREG(file.st_mode) || !IsProtected(file, S_IWGRP | S_IWOTH) || !IsProtected(folder, folderOthersWriting))
        return Refuse(descriptor, ERROR_ACCESS_DENIED);
    return descriptor;
}

bool ReadTrustedFile(const std::string& posixPath, std::size_t maxSize, std::string& contents,
                     std::string& canonicalPath)
{
    const int descriptor = OpenTrustedFile(posixPath, TrustedFolderWriters::Owner, canonicalPath);
    if (descriptor < 0)
        return false;
    contents.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Refuse(descriptor, ErrorFromErrno(errno)) >= 0;
        if (count == 0)
            break;
        if (contents.size() + std::size_t(count) > maxSize)
            return Refuse(descriptor, ERROR_FILE_TOO_LARGE) >= 0;
        contents.append(buffer, std::size_t(count));
    }
    close(descriptor);
    return true;
}
