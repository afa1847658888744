/*
 * Replaces a file by preparing the replacement fully before a rename makes it visible. Both files
 * are opened first to prove they are regular files and no links; the old one gives its owner,
 * group and mode, which the new one takes on its descriptor. File, rename and folder are made
 * durable in that order.
 */
#include "platform/files/replace_file.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A regular file that is no link, opened; -1 with the last error set.
int OpenRegularFile(const std::string& path, struct stat& info)
{
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) {
        SetLastError(errno == ELOOP ? ERROR_CANT_RESOLVE_FILENAME : ErrorFromErrno(errno));
        return -1;
    }
    if (fstat(file, &info) != 0) {
        FailWithErrno();
        close(file);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        close(file);
        return -1;
    }
    return file;
}

bool FlushFolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // For "/a" the slash is at 0 and the text before it is empty, so the root is named outright.
    const int folder = open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return FailWithErrno();
    const bool flushed = fsync(folder) == 0;
    if (!flushed)
        FailWithErrno();
    close(folder);
    return flushed;
}

} // namespace

BOOL ReplaceFileW(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup, DWORD flags, void*,
                  void*)
{
    std::string target;
    std::string source;
    if (!replaced || !replacement || backup || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!ToPosixPath(replaced, target) || !ToPosixPath(replacement, source))
        return FALSE;
    struct stat old;
    const int oldFile = OpenRegularFile(target, old);
    if (oldFile < 0)
        return FALSE;
    close(oldFile);
    struct stat info;
    const int file = OpenRegularFile(source, info);
    if (file < 0)
        return FALSE;
    // The owner goes first because a change of owner may clear the set-user-ID and set-group-ID
    // bits, which fchmod then restores. The flush comes last, so contents and attributes are on
    // disk before the name points to them.
    const bool ready = fchown(file, old.st_uid, old.st_gid) == 0 && fchmod(file, old.st_mode & 07777) == 0 &&
                       fsync(file) == 0;
    // The error is taken before close, which may change errno.
    if (!ready)
        FailWithErrno();
    close(file);
    if (!ready)
        return FALSE;
    if (rename(source.c_str(), target.c_str()) != 0)
        return FailWithErrno();
    // A failure here comes after the rename: the target already names the new file.
    return FlushFolderOf(target);
}
