/*
 * Creates and checks folders by owner and mode bits. MakePrivateFolder chooses between a fixed
 * name and a unique one by whether others may write to the base; the fixed name goes through
 * CreatePrivateFolder, the unique one through FindUniqueFolder and then MakeUniqueFolder.
 * IsPrivate is the test for a folder of our own, KeepsOthersOut the looser one for the folders
 * that hold it. Failures leave their reason in the last error, mostly by way of Fail.
 */
#include "platform/temp/private_folder.h"

#include "platform/base/last_error.h"
#include "platform/base/scoped_descriptor.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char uniqueSuffix[] = "-XXXXXX";
// Without the terminating null: the dash and six characters, 7 in all.
constexpr size_t uniqueSuffixLength = sizeof uniqueSuffix - 1;

bool Fail(DWORD error)
{
    SetLastError(error);
    return false;
}

// ENOTDIR means that something on the way to the entry is not a folder, so the path counts as
// missing just as with ENOENT.
DWORD MissingOr(int error)
{
    return error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error);
}

// A folder of the calling process's user that nobody else may enter.
bool IsPrivate(const struct stat& info)
{
    // Mode 0700 passes; 0710 does not, as any single bit for group or others is too much.
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Nobody but root, the process's user and user may change the folder's
// entries; others may where sticky counts and the sticky bit is set.
bool KeepsOthersOut(const struct stat& info, uid_t user, bool stickyCounts)
{
    // The owner matters whatever the mode says, since an owner can change the mode at any time.
    const bool trustedOwner = info.st_uid == 0 || info.st_uid == geteuid() || info.st_uid == user;
    const bool othersMayWrite = info.st_mode & (S_IWGRP | S_IWOTH);
    // With mode 1777 and owner root, as /tmp usually has, the result is true if stickyCounts is
    // set and false otherwise. Write access for the group counts as write access for others.
    return trustedOwner && (!othersMayWrite || (stickyCounts && (info.st_mode & S_ISVTX)));
}

// For the name "work", "work-a1B2c3" matches, while "work-a1B2c" has the wrong length and
// "work-a1B2_3" a character that is not allowed.
bool IsUniqueName(const std::string& entry, const std::string& name)
{
    if (entry.size() != name.size() + uniqueSuffixLength || entry.compare(0, name.size(), name) != 0 ||
        entry[name.size()] != '-')
        return false;
    for (size_t i = name.size() + 1; i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

// A private folder of ours that an earlier process made below base, so that
// what it left behind is cleaned up.
bool FindUniqueFolder(const std::string& base, const std::string& name, std::string& entry)
{
    const int folder = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // From here on a successful listing owns the descriptor and closedir closes it; only when
    // fdopendir fails must it be closed by hand.
    DIR* listing = folder < 0 ? nullptr : fdopendir(folder);
    if (!listing) {
        if (folder >= 0)
            close(folder);
        return false;
    }
    bool found = false;
    while (dirent* candidate = readdir(listing)) {
        struct stat info;
        // A matching name proves nothing, as anyone may create one in a shared folder. The entry
        // itself is examined without following a link, and its owner and mode decide.
        if (IsUniqueName(candidate->d_name, name) &&
            fstatat(folder, candidate->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && IsPrivate(info)) {
            entry = candidate->d_name;
            found = true;
            break;
        }
    }
    closedir(listing);
    return found;
}

// Made as mkdtemp makes it: a name nobody can foresee, taken only when it
// was free, mode 0700 whatever the umask.
bool MakeUniqueFolder(const std::string& base, const std::string& name, std::string& entry)
{
    std::string path = base + "/" + name + uniqueSuffix;
    if (!mkdtemp(path.data()))
        return Fail(MissingOr(errno));
    // The umask may have taken bits from the new folder's mode, so the mode is set again, on a
    // descriptor opened without following a link.
    const int made = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool modeSet = made >= 0 && fchmod(made, 0700) == 0;
    // Saved before close, which may change errno.
    const int error = errno;
    if (made >= 0)
        close(made);
    if (!modeSet)
        return Fail(ErrorFromErrno(error));
    // Cuts off the base and its slash: "/tmp/work-a1B2c3" with the base "/tmp" leaves
    // "work-a1B2c3".
    entry = path.substr(base.size() + 1);
    return true;
}

} // namespace

bool IsProtectedFolder(const std::wstring& path)
{
    std::string posixPath;
    if (!ToPosixPath(path, posixPath))
        return false;
    struct stat info;
    if (stat(posixPath.c_str(), &info) != 0)
        return Fail(MissingOr(errno));
    if (!S_ISDIR(info.st_mode))
        return Fail(ERROR_DIRECTORY);
    // Passing our own user as the third owner adds nobody: only root and the process's user are
    // accepted.
    if (!KeepsOthersOut(info, geteuid(), true))
        return Fail(ERROR_ACCESS_DENIED);
    return true;
}

// Each round checks the entry that the round before opened, then opens the next component relative
// to it. For "/srv/work" the rounds check "/", "/srv" and "/srv/work". Because the descriptor is
// kept, the next name is looked up in the very folder that was checked, even if the path is
// changed meanwhile.
bool IsSafeFolderPath(const std::wstring& path, DWORD user, std::wstring& failedAt)
{
    failedAt = path;
    std::string posixPath;
    if (!ToPosixPath(path, posixPath))
        return false;
    std::optional<ScopedDescriptor> entry;
    entry.emplace(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Kept for the next round, which reports it if the open failed; errno may have changed by
    // then.
    int openError = errno;
    std::string walked = "/";
    size_t start = 0;
    for (;;) {
        while (start < posixPath.size() && posixPath[start] == '/')
            ++start;
        // No component is left, so entry is the folder asked for. The sticky bit excuses write
        // access for others only in the folders above it.
        const bool last = start >= posixPath.size();
        DWORD error = ERROR_SUCCESS;
        struct stat info;
        if (!entry->IsOpen())
            error = MissingOr(openError);
        else if (fstat(entry->Get(), &info) != 0)
            error = ErrorFromErrno(errno);
        else if (S_ISLNK(info.st_mode))
            error = ERROR_CANT_RESOLVE_FILENAME;
        else if (!S_ISDIR(info.st_mode))
            error = ERROR_DIRECTORY;
        else if (!KeepsOthersOut(info, static_cast<uid_t>(user), !last))
            error = ERROR_ACCESS_DENIED;
        if (error != ERROR_SUCCESS) {
            // Converted before Fail is called, so that the error found here is the last one set.
            FromPosixPath(walked, failedAt);
            return Fail(error);
        }
        if (last)
            return true;
        const size_t end = std::min(posixPath.find('/', start), posixPath.size());
        // O_PATH with O_NOFOLLOW opens a link itself, which the next round
        // refuses.
        const int next = openat(entry->Get(), posixPath.substr(start, end - start).c_str(),
                                O_PATH | O_NOFOLLOW | O_CLOEXEC);
        openError = errno;
        entry.emplace(next);
        walked = posixPath.substr(0, end);
        start = end;
    }
}

bool CreateNewPrivateFolder(const std::wstring& path)
{
    std::string posixPath;
    if (!ToPosixPath(path, posixPath))
        return false;
    // The umask can only take bits away from 0700, so group and others get no access from the
    // start.
    if (mkdir(posixPath.c_str(), 0700) != 0)
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : MissingOr(errno));
    return true;
}

bool CreatePrivateFolder(const std::wstring& path)
{
    if (!CreateNewPrivateFolder(path) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    // Whether made just now or found, what is there now decides: an entry
    // planted before us must not pass for our folder.
    return IsPrivateFolder(path);
}

bool IsPrivateFolder(const std::wstring& path)
{
    std::string posixPath;
    if (!ToPosixPath(path, posixPath))
        return false;
    struct stat info;
    if (lstat(posixPath.c_str(), &info) != 0)
        return Fail(MissingOr(errno));
    if (!IsPrivate(info))
        return Fail(ERROR_ACCESS_DENIED);
    return true;
}

bool MakePrivateFolder(const std::wstring& base, const std::wstring& name, std::wstring& folder)
{
    std::string posixBase;
    if (!ToPosixPath(base, posixBase))
        return false;
    struct stat info;
    if (stat(posixBase.c_str(), &info) != 0)
        return Fail(MissingOr(errno));
    std::wstring windowsBase = base;
    if (windowsBase.empty() || windowsBase.back() != L'\\')
        windowsBase += L'\\';
    // Nobody else can add entries here, so the plain name cannot be taken by others. folder is set
    // before the attempt and holds the path even when the call fails.
    if (!(info.st_mode & (S_IWGRP | S_IWOTH))) {
        folder = windowsBase + name + L"\\";
        return CreatePrivateFolder(folder);
    }
    const std::string posixName = ToUtf8(name);
    std::string entry;
    // An earlier folder is preferred, so that repeated runs do not pile up new ones. A failed
    // search sets no error of its own; what the caller sees comes from MakeUniqueFolder.
    if (!FindUniqueFolder(posixBase, posixName, entry) && !MakeUniqueFolder(posixBase, posixName, entry))
        return false;
    folder = windowsBase + FromUtf8(entry) + L"\\";
    return true;
}
