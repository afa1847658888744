/*
 * Makes a folder path one component at a time, holding a descriptor of the folder reached so far,
 * so that each name is looked up in that very folder even if the path above it is renamed
 * meanwhile. Create converts the path and opens the root, CreateBelow walks down and makes what is
 * missing, and OpenFolder decides whether an entry may be entered. Within the walk failures travel
 * in errno until ErrorOf turns them into Windows codes.
 */
#include "platform/files/create_directory.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/files/files.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the folder name in folder. errno EEXIST: a file is there; ENOENT:
// nothing is there.
int OpenFolder(int folder, const std::string& name)
{
    const int opened = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // With these flags a link can fail with ENOTDIR just as a plain file does, so the entry itself
    // is examined below to tell the two apart.
    if (opened >= 0 || (errno != ENOTDIR && errno != ELOOP))
        return opened;
    struct stat entry;
    if (fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (!S_ISLNK(entry.st_mode)) {
        errno = EEXIST;
        return -1;
    }
    // An invalid id changes nothing, and the call answers the thread's current file-system uid.
    const uid_t fileSystemUser = uid_t(setfsuid(uid_t(-1)));
    if (entry.st_uid != 0 && entry.st_uid != fileSystemUser) {
        errno = ELOOP;
        return -1;
    }
    // A dangling link gives ENOENT here. The caller's mkdirat then fails with EEXIST, and its
    // second attempt ends the walk with ENOENT.
    return openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

DWORD ErrorOf(int error, bool last)
{
    switch (error) {
    case EEXIST: return last ? ERROR_FILE_EXISTS : ERROR_PATH_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    default: return ErrorFromErrno(error);
    }
}

// Walks from the open folder down posixPath; the folder is closed on
// return. With opened, the last folder is kept open there on success.
DWORD CreateBelow(int folder, const std::string& posixPath, int* opened)
{
    bool created = false;
    // Starts behind the leading slash. For "/a/b" the first turn takes "a" and sets start to 3;
    // the second takes "b" and sets it to 5, past the size of 4, which marks the last component.
    size_t start = 1;
    while (start <= posixPath.size()) {
        size_t slash = posixPath.find('/', start);
        if (slash == std::string::npos)
            slash = posixPath.size();
        const std::string name = posixPath.substr(start, slash - start);
        start = slash + 1;
        if (name.empty())
            continue;
        const bool last = start > posixPath.size();
        int next = OpenFolder(folder, name);
        created = false;
        if (next < 0 && errno == ENOENT) {
            created = mkdirat(folder, name.c_str(), 0777) == 0;
            // EEXIST means that someone else made the entry in between; it is opened like one
            // found there, and created stays false.
            if (created || errno == EEXIST)
                next = OpenFolder(folder, name);
        }
        // Kept before close, which may overwrite errno.
        const int error = errno;
        close(folder);
        if (next < 0)
            return ErrorOf(error, last);
        folder = next;
    }
    if (opened)
        *opened = folder;
    else
        close(folder);
    // created is reset for each component, so the result speaks of the last one only. The root has
    // no component and counts as already there.
    return created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
}

DWORD Create(const wchar_t* path, int* opened)
{
    std::string posixPath;
    if (!path || !ToPosixPath(path, posixPath))
        return path ? GetLastError() : ERROR_INVALID_PARAMETER;
    const int root = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return root < 0 ? ErrorFromErrno(errno) : CreateBelow(root, posixPath, opened);
}

} // namespace

DWORD SHCreateDirectoryExW(void*, const wchar_t* path, void*)
{
    return Create(path, nullptr);
}

DWORD CreateDirectoryAndOpen(const wchar_t* path, HANDLE* folder)
{
    int opened = -1;
    const DWORD result = Create(path, &opened);
    std::string posixPath;
    // On failure *folder is left untouched.
    if (result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS) {
        // Create has already converted this path with success; the POSIX form is needed again for
        // the handle.
        ToPosixPath(path, posixPath);
        *folder = CreateHandleForDescriptor(opened, posixPath);
    }
    return result;
}
