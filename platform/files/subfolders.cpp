#include "platform/files/subfolders.h"

#include "platform/drives/drive_map.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool FolderHasSubfolder(const std::wstring& folder)
{
    std::string posixFolder;
    struct stat info;
    if (!ToPosixPath(folder, posixFolder) || stat(posixFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (info.st_nlink == 2)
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
