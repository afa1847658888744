/*
 * Works on single entries of a folder that is already open, so that the folder's own path is not
 * walked again and a rename of the folder between calls does not divert them.
 * OpenFolderWithoutLinks can supply the folder handle; the entry calls turn it and a Windows name
 * into a descriptor and a Linux name through Resolve, then make one of the *at system calls.
 * Symbolic links in the entry itself are refused or handled as links, not followed. Failures are
 * reported through the last error, with errno translated by EntryError except where a call needs a
 * more specific code.
 */
#include "platform/files/folder_files.h"

#include "platform/base/last_error.h"
#include "platform/drives/name_encoding.h"
#include "platform/files/file_information.h"
#include "platform/files/files.h"
#include "platform/files/read_attributes_at.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder's descriptor and the Linux form of name; false, with the last
// error set, for a bad handle or name.
bool Resolve(HANDLE folder, const wchar_t* name, int& descriptor, std::string& linuxName)
{
    descriptor = GetHandleDescriptor(folder);
    if (descriptor < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // An empty result is refused here because the *at calls would report it as ENOENT, which would
    // look like a missing file.
    if (!name || !WindowsNameToLinux(name, linuxName) || linuxName.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// ENOENT becomes "file not found" because the folder is already open, so what is missing is the
// entry. ELOOP is what O_NOFOLLOW gives for a link.
DWORD EntryError(int error)
{
    return error == ENOENT ? ERROR_FILE_NOT_FOUND : error == ELOOP ? ERROR_CANT_RESOLVE_FILENAME
                                                                   : ErrorFromErrno(error);
}

// renameat2 between the entries of two open folders.
BOOL Move(HANDLE fromFolder, const wchar_t* from, HANDLE toFolder, const wchar_t* to, unsigned flags)
{
    int source = -1;
    int target = -1;
    std::string sourceName;
    std::string targetName;
    if (!Resolve(fromFolder, from, source, sourceName) || !Resolve(toFolder, to, target, targetName))
        return FALSE;
    if (renameat2(source, sourceName.c_str(), target, targetName.c_str(), flags) != 0) {
        // EEXIST can come from RENAME_NOREPLACE, or from a folder as target that is not empty.
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : EntryError(errno));
        return FALSE;
    }
    return TRUE;
}

} // namespace

HANDLE CreateNewFileInFolder(HANDLE folder, const wchar_t* name)
{
    int descriptor = -1;
    std::string linuxName;
    if (!Resolve(folder, name, descriptor, linuxName))
        return INVALID_HANDLE_VALUE;
    // O_EXCL makes the check and the creation one step, and also fails on an existing link, even
    // one that points nowhere. Mode 0600 keeps the new file to its owner.
    const int file = openat(descriptor, linuxName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : EntryError(errno));
        return INVALID_HANDLE_VALUE;
    }
    // The new handle takes over the descriptor and closes it. The path is the folder handle's
    // recorded path plus the name.
    return CreateHandleForDescriptor(file, GetHandlePosixPath(folder) + "/" + linuxName);
}

DWORD GetFileAttributesInFolder(HANDLE folder, const wchar_t* name)
{
    int descriptor = -1;
    std::string linuxName;
    if (!Resolve(folder, name, descriptor, linuxName))
        return INVALID_FILE_ATTRIBUTES;
    struct stat info;
    if (fstatat(descriptor, linuxName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastError(EntryError(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    // One type bit is always set, so the result is never 0. A regular file of mode 0444 gives
    // ARCHIVE | READONLY, 0x21.
    DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY
                       : S_ISLNK(info.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT
                       : S_ISREG(info.st_mode) ? FILE_ATTRIBUTE_ARCHIVE
                                               : FILE_ATTRIBUTE_DEVICE;
    // Looks at the owner's write bit alone, not at whether the caller may write.
    if (!(info.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

BOOL GetFileAttributesExInFolder(HANDLE folder, const wchar_t* name, WIN32_FILE_ATTRIBUTE_DATA* data)
{
    int descriptor = -1;
    std::string linuxName;
    if (!Resolve(folder, name, descriptor, linuxName))
        return FALSE;
    if (!ReadAttributesAt(descriptor, linuxName.c_str(), *data)) {
        SetLastError(EntryError(errno));
        return FALSE;
    }
    return TRUE;
}

// Only FILE_ATTRIBUTE_READONLY has an effect; other bits are ignored. The entry is opened first so
// that the mode is read and changed on the same file, even if the name is replaced meanwhile.
BOOL SetFileAttributesInFolder(HANDLE folder, const wchar_t* name, DWORD attributes)
{
    int descriptor = -1;
    std::string linuxName;
    if (!Resolve(folder, name, descriptor, linuxName))
        return FALSE;
    // O_NONBLOCK keeps the open from waiting for a writer when the entry is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one. A link fails with ELOOP.
    const int file = openat(descriptor, linuxName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        SetLastError(EntryError(errno));
        return FALSE;
    }
    struct stat info;
    bool changed = fstat(file, &info) == 0;
    if (changed) {
        const mode_t mode = info.st_mode & 07777;
        // Setting read-only clears write for everyone, 0644 to 0444; clearing it gives write back
        // to the owner alone, 0444 to 0644.
        changed = fchmod(file, (attributes & FILE_ATTRIBUTE_READONLY) ? mode & ~mode_t(0222) : mode | S_IWUSR) == 0;
    }
    // Saved before close, which may overwrite errno.
    const int error = errno;
    close(file);
    if (!changed)
        SetLastError(ErrorFromErrno(error));
    return changed;
}

BOOL DeleteFileInFolder(HANDLE folder, const wchar_t* name)
{
    int descriptor = -1;
    std::string linuxName;
    if (!Resolve(folder, name, descriptor, linuxName))
        return FALSE;
    if (unlinkat(descriptor, linuxName.c_str(), 0) != 0) {
        // Linux answers EISDIR when unlink meets a folder; folders go through
        // RemoveDirectoryInFolder. A link is removed itself, not its target.
        SetLastError(errno == EISDIR ? ERROR_ACCESS_DENIED : EntryError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryInFolder(HANDLE folder, const wchar_t* name)
{
    int descriptor = -1;
    std::string linuxName;
    if (!Resolve(folder, name, descriptor, linuxName))
        return FALSE;
    if (unlinkat(descriptor, linuxName.c_str(), AT_REMOVEDIR) != 0) {
        // POSIX lets a file system report a folder with entries as either ENOTEMPTY or EEXIST.
        // ENOTDIR means the entry is a file or a link.
        SetLastError(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                     : errno == ENOTDIR                   ? ERROR_DIRECTORY
                                                          : EntryError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileInFolder(HANDLE folder, const wchar_t* from, const wchar_t* to)
{
    // RENAME_NOREPLACE has the kernel refuse an existing target in the same step as the rename, so
    // no separate check can be overtaken.
    return Move(folder, from, folder, to, RENAME_NOREPLACE);
}

BOOL ReplaceFileAcrossFolders(HANDLE fromFolder, const wchar_t* from, HANDLE toFolder, const wchar_t* to)
{
    // Without flags an existing target file is replaced atomically: others see the old file or the
    // new one, never a gap. Both folders must be on the same file system, as a rename does not
    // copy.
    return Move(fromFolder, from, toFolder, to, 0);
}

BOOL SetFileOwnerFromFolder(HANDLE folder, HANDLE file, bool owner, bool group)
{
    const int folderDescriptor = GetHandleDescriptor(folder);
    const int fileDescriptor = GetHandleDescriptor(file);
    if (folderDescriptor < 0 || fileDescriptor < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    struct stat info;
    // An id of -1 tells fchown to leave that one unchanged, so owner and group can be taken over
    // separately.
    if (fstat(folderDescriptor, &info) != 0 ||
        fchown(fileDescriptor, owner ? info.st_uid : uid_t(-1), group ? info.st_gid : gid_t(-1)) != 0)
        return FailWithErrno();
    return TRUE;
}

// Walks an absolute path one component at a time from the root, since O_NOFOLLOW guards just the
// last component of an open. A link anywhere on the way fails with ERROR_CANT_RESOLVE_FILENAME.
HANDLE OpenFolderWithoutLinks(const std::string& posixPath)
{
    if (posixPath.empty() || posixPath[0] != '/') {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    int folder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t start = 1; folder >= 0 && start < posixPath.size();) {
        // For "/a//b" the steps give "a", an empty name that is skipped, then "b"; with no further
        // slash, end is the path's size and start passes it, ending the loop.
        const size_t end = std::min(posixPath.find('/', start), posixPath.size());
        const std::string name = posixPath.substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Kept at once, because the look at the entry and the close below may change errno.
        int error = errno;
        // A link fails as ENOTDIR (with O_DIRECTORY) or ELOOP, whatever it
        // points at; a link is told from a file by looking at it.
        struct stat entry;
        if (next < 0 && (error == ENOTDIR || error == ELOOP)) {
            const bool link = fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode);
            error = link ? ELOOP : ENOTDIR;
        }
        close(folder);
        // The parent is closed after each step, so one descriptor stays open. A failed open leaves
        // -1 here, which ends the loop with errno restored for the check after it.
        folder = next;
        errno = error;
    }
    if (folder < 0) {
        SetLastError(EntryError(errno));
        return INVALID_HANDLE_VALUE;
    }
    return CreateHandleForDescriptor(folder, posixPath);
}
