#include "platform/files/subfolders.h"

#include "platform/drives/drive_map.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <optional>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace {

bool IsCountingFileSystem(const std::string& posixFolder)
{
    struct statfs system;
    if (statfs(posixFolder.c_str(), &system) != 0)
        return false;
    switch (system.f_type) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// A count of 2 is believed only where the file system is known to keep
// it: some (FUSE ones among them) give every folder 2, which would hide
// its subfolders. The last device's answer is kept: a tree asks about many
// folders of one device in a row.
bool CountsSubfolders(const std::string& posixFolder, dev_t device)
{
    thread_local std::optional<std::pair<dev_t, bool>> last;
    if (!last || last->first != device)
        last.emplace(device, IsCountingFileSystem(posixFolder));
    return last->second;
}

} // namespace

bool FolderHasSubfolder(const std::wstring& folder)
{
    std::string posixFolder;
    struct stat info;
    if (!ToPosixPath(folder, posixFolder) || stat(posixFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (info.st_nlink == 2 && CountsSubfolders(posixFolder, info.st_dev))
        return false;
    // A listing needs both rights: without search right no entry's
    // attributes can be read, so the folder lists nothing.
    if (faccessat(AT_FDCWD, posixFolder.c_str(), R_OK | X_OK, AT_EACCESS) != 0)
        return false;
    return info.st_nlink > 2 || ListsSubfolder(posixFolder);
}

bool ListsSubfolder(const std::string& posixFolder)
{
    DIR* directory = opendir(posixFolder.c_str());
    if (!directory)
        return false;
    bool found = false;
    while (!found) {
        const dirent* entry = readdir(directory);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (entry->d_type == DT_DIR) {
            found = true;
        } else if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            found = fstatat(dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
    }
    closedir(directory);
    return found;
}
