/*
 * Maps registry keys to folders on disk and opens them as directory descriptors. LocateKey splits
 * a key name into a root, a hive and a path; OpenKeyAt opens the hive's folder through
 * OpenHiveRoot and then walks down the path one subkey at a time. A user's hive is a folder named
 * by the user's SID, and it counts only when that user owns it. Both opening and listing hold to
 * this rule, so a folder planted under another user's SID is not taken for a hive.
 */
#include "platform/registry/hive.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "platform/files/ensure_folder.h"
#include "platform/files/files.h"
#include "platform/identity/identity.h"
#include "platform/registry/key_store.h"
#include "platform/registry/user_hive.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct HiveFolders {
    std::string registry;
    std::string machine;
    std::string users;
};

bool GetHiveFolders(HiveFolders& folders)
{
    wchar_t windowsFolder[MAX_PATH];
    // On a short buffer the call returns the size it needs, not 0, so a length of MAX_PATH or more
    // is a failure too.
    const DWORD length = GetWindowsDirectoryW(windowsFolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (!ToPosixPath(std::wstring(windowsFolder, length) + L"\\registry", folders.registry))
        return false;
    folders.machine = folders.registry + "/machine";
    folders.users = folders.registry + "/users";
    return true;
}

int OpenFolder(const std::string& folder)
{
    const int opened = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
    return opened;
}

// The registry's folders down to the machine's and the folder of all hives.
// A folder of all hives that others may write to, as once made, is closed
// to them by its owner.
bool MakeRegistryFolders(const HiveFolders& folders)
{
    if (!EnsureFolderTree(folders.registry) || !EnsureFolder(folders.users, 0755) ||
        !EnsureFolder(folders.machine, 0755))
        return false;
    // The mode is checked and changed through one descriptor, opened without following a link, so
    // both act on the same folder. A mode of 01777, for example, becomes 0755. Only the owner
    // tries this, and a failure here does not fail the call.
    const int users = open(folders.users.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (users >= 0 && fstat(users, &info) == 0 && info.st_uid == geteuid() &&
        (info.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0)
        fchmod(users, 0755);
    if (users >= 0)
        close(users);
    return true;
}

// The owner is read from the opened descriptor and not from the name, so the folder that was
// checked is the one returned. A symbolic link or a plain file in the hive's place counts as
// access denied, not as a missing hive.
int OpenUserHive(int users, const std::wstring& name, uid_t user)
{
    const int hive = openat(users, ToUtf8(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (hive < 0) {
        SetLastError(errno == ENOENT                     ? ERROR_FILE_NOT_FOUND
                     : errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED
                                                          : ErrorFromErrno(errno));
        return -1;
    }
    struct stat info;
    if (fstat(hive, &info) != 0 || info.st_uid != user) {
        close(hive);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return hive;
}

// The root folder of the location's hive (HKEY_USERS itself: the folder of
// all hives), as OpenKeyAt describes.
int OpenHiveRoot(const KeyLocation& location, bool create)
{
    // With create set, the shared folders are made for any root, but a user hive only for HKCU. A
    // hive named below HKEY_USERS must already exist, or OpenUserHive fails.
    HiveFolders folders;
    if (!GetHiveFolders(folders) || (create && !MakeRegistryFolders(folders)))
        return -1;
    if (create && location.root == wxRegKey::HKCU && !CreateUserHive(location.hive, geteuid(), getegid()))
        return -1;
    if (location.root == wxRegKey::HKLM)
        return OpenFolder(folders.machine);
    const int users = OpenFolder(folders.users);
    if (users < 0 || location.hive.empty())
        return users;
    // The expected owner of the hive: the effective user for HKCU, and for HKEY_USERS the user
    // whose SID names the hive.
    uid_t user = geteuid();
    if (location.root == wxRegKey::HKUSR)
        GetHiveUser(location.hive, user); // LocateKey accepted the name
    const int hive = OpenUserHive(users, location.hive, user);
    close(users);
    return hive;
}

} // namespace

// HKCU is HKEY_USERS\<SID of the effective user>, as on Windows, so that the
// service (root, LocalSystem) finds its settings below HKU\S-1-5-18.
std::wstring CurrentUserHiveName()
{
    return GetCurrentUserSid();
}

// Only the form GetUserSid makes: a lower-case "s-1-..." or a number with a
// leading zero names the same SID, but a second folder for it would be a
// second hive.
bool GetHiveUser(const std::wstring& name, uid_t& user)
{
    return GetSidUser(name, user) && GetUserSid(user) == name;
}

bool GetUsersFolder(std::string& folder)
{
    HiveFolders folders;
    if (!GetHiveFolders(folders))
        return false;
    folder = folders.users;
    return true;
}

bool LocateKey(wxRegKey::StdKey root, const std::wstring& subkey, KeyLocation& location)
{
    location = KeyLocation{root, {}, {}};
    // The bound is <= so that a trailing backslash is caught: for "A\" the second round starts at
    // 2, the size, finds an empty part and fails with ERROR_BADKEY. Without one, start ends at
    // size + 1 and the loop stops. An empty subkey skips the loop and means the root itself.
    for (size_t start = 0; !subkey.empty() && start <= subkey.size();) {
        size_t end = subkey.find(L'\\', start);
        if (end == std::wstring::npos)
            end = subkey.size();
        if (end == start) {
            SetLastError(ERROR_BADKEY);
            return false;
        }
        location.path.push_back(subkey.substr(start, end - start));
        start = end + 1;
    }
    if (root == wxRegKey::HKCU)
        location.hive = CurrentUserHiveName();
    if (root != wxRegKey::HKUSR || location.path.empty())
        return true;
    // Below HKEY_USERS the first part names the hive, so it moves out of the path:
    // "S-1-5-18\Software" becomes hive "S-1-5-18" and path "Software". With no part at all the
    // hive stays empty, which OpenHiveRoot takes as the folder of all hives.
    uid_t user;
    if (!GetHiveUser(location.path.front(), user)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    location.hive = location.path.front();
    location.path.erase(location.path.begin());
    return true;
}

// Opens the first depth parts of the path, so 0 gives the hive's root and a smaller depth than the
// whole path gives a parent key. REQUIRES: depth is at most location.path.size(). The caller owns
// the returned descriptor; each key above it is closed as soon as the next is open.
int OpenKeyAt(const KeyLocation& location, size_t depth, bool createHive)
{
    int key = OpenHiveRoot(location, createHive);
    for (size_t level = 0; level < depth && key >= 0; ++level) {
        const int below = OpenSubkey(key, location.path[level]);
        close(key);
        key = below;
    }
    return key;
}

bool ListHives(int usersFolder, std::vector<std::wstring>& names)
{
    // closedir also closes the descriptor it was given, so the listing works on a copy and the
    // caller's stays open.
    const int copy = dup(usersFolder);
    DIR* folder = copy < 0 ? nullptr : fdopendir(copy);
    if (!folder) {
        if (copy >= 0)
            close(copy);
        return FailWithErrno();
    }
    rewinddir(folder); // the copy shares its position with the original
    names.clear();
    while (dirent* entry = readdir(folder)) {
        const std::wstring name = FromUtf8(entry->d_name);
        uid_t user;
        struct stat info;
        // The same conditions as in OpenUserHive, so stray files, links and folders of the wrong
        // owner are left out.
        if (GetHiveUser(name, user) && fstatat(usersFolder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode) && info.st_uid == user)
            names.push_back(name);
    }
    closedir(folder);
    // readdir gives no useful order; sorting by the folded name makes the result independent of
    // the file system.
    std::sort(names.begin(), names.end(),
              [](const std::wstring& a, const std::wstring& b) { return FoldNameCase(a) < FoldNameCase(b); });
    return true;
}
