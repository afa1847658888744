/*
 * Makes a folder, or a whole path of them, and reports failures through the last error. The tree
 * form applies the single form to each parent in turn, then to the folder itself.
 */
#include "platform/files/ensure_folder.h"

#include "platform/base/last_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Fail(int error)
{
    SetLastError(error == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error));
    return false;
}

} // namespace

bool EnsureFolder(const std::string& folder, mode_t mode)
{
    if (mkdir(folder.c_str(), mode) == 0) {
        // Set on the folder just made, never on whatever replaced it since.
        const int made = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The umask cuts the mode given to mkdir: under 077, 0755 would become 0700. An existing
        // folder keeps its mode.
        const bool modeSet = made >= 0 && fchmod(made, mode) == 0;
        const int error = errno;
        if (made >= 0)
            close(made);
        return modeSet || Fail(error);
    }
    if (errno != EEXIST)
        return Fail(errno);
    struct stat info;
    // Follows links, so a link to a folder counts as one.
    if (stat(folder.c_str(), &info) != 0)
        return Fail(errno);
    if (!S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    return true;
}

bool EnsureFolderTree(const std::string& folder)
{
    // "/a/b/c" makes /a and /a/b here and the full path after the loop; starting at 1 skips the
    // root.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        if (!EnsureFolder(folder.substr(0, slash), 0755))
            return false;
    }
    return EnsureFolder(folder, 0755);
}
