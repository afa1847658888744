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

// A folder above the file's own: whoever may rename or replace what is in it
// decides which file the path names. The loading user may swap its own
// folders, but could change its own process as well; the group its owner
// chose may write it, as it may a key file's folder (the Config folder is
// the administrators'); in a sticky folder only an entry's owner may move
// it, and every entry on the path is checked.
bool IsProtectedAncestor(const struct stat& info)
{
    return S_ISDIR(info.st_mode) && (IsTrustedOwner(info.st_uid) || info.st_uid == geteuid()) &&
           ((info.st_mode & S_ISVTX) || !(info.st_mode & S_IWOTH));
}

int Refuse(int descriptor, DWORD error)
{
    if (descriptor >= 0)
        close(descriptor);
    SetLastError(error);
    return -1;
}

DWORD OpenError(int error)
{
    return error == ENOENT || error == ENOTDIR ? ERROR_FILE_NOT_FOUND
           : error == ELOOP                    ? ERROR_ACCESS_DENIED
                                               : ErrorFromErrno(error);
}

} // namespace

int OpenTrustedFile(const std::string& posixPath, TrustedFolderWriters folderWriters, std::string& canonicalPath)
{
    char* resolved = realpath(posixPath.c_str(), nullptr);
    if (!resolved)
        return Refuse(-1, errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
    canonicalPath = resolved;
    free(resolved);

    // Down from "/" one folder at a time, each checked on the descriptor the
    // next is opened from, following no link: what was checked is what the
    // path leads through, whatever is renamed meanwhile.
    int folder = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return Refuse(-1, ErrorFromErrno(errno));
    struct stat info;
    size_t start = 1;
    for (size_t slash; (slash = canonicalPath.find('/', start)) != std::string::npos; start = slash + 1) {
        if (fstat(folder, &info) != 0)
            return Refuse(folder, ErrorFromErrno(errno));
        if (!IsProtectedAncestor(info))
            return Refuse(folder, ERROR_ACCESS_DENIED);
        const std::string name = canonicalPath.substr(start, slash - start);
        const int next = openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        close(folder);
        if (next < 0)
            return Refuse(-1, OpenError(error));
        folder = next;
    }
    const mode_t folderOthersWriting = folderWriters == TrustedFolderWriters::Owner ? S_IWGRP | S_IWOTH : S_IWOTH;
    if (fstat(folder, &info) != 0)
        return Refuse(folder, ErrorFromErrno(errno));
    if (!IsProtected(info, folderOthersWriting))
        return Refuse(folder, ERROR_ACCESS_DENIED);
    const int descriptor =
        openat(folder, canonicalPath.c_str() + start, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    const int error = errno;
    close(folder);
    if (descriptor < 0)
        return Refuse(-1, OpenError(error));
    if (fstat(descriptor, &info) != 0)
        return Refuse(descriptor, ErrorFromErrno(errno));
    if (!S_ISREG(info.st_mode) || !IsProtected(info, S_IWGRP | S_IWOTH))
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
