#include "platform/registry/hive.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "platform/files/ensure_folder.h"
#include "platform/files/files.h"
#include "platform/identity/identity.h"
#include "platform/registry/key_store.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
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

// The folder of an existing hive, matched without regard to case.
bool FindHive(const std::string& usersFolder, const std::wstring& name, std::string& entry)
{
    DIR* folder = opendir(usersFolder.c_str());
    if (!folder) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
        return false;
    }
    const std::wstring wanted = FoldNameCase(name);
    bool found = false;
    while (dirent* candidate = readdir(folder)) {
        if (candidate->d_name[0] != '.' && FoldNameCase(FromUtf8(candidate->d_name)) == wanted) {
            entry = candidate->d_name;
            found = true;
            break;
        }
    }
    closedir(folder);
    if (!found)
        SetLastError(ERROR_FILE_NOT_FOUND);
    return found;
}

} // namespace

// HKCU is HKEY_USERS\<SID of the effective user>, as on Windows, so that the
// service (root, LocalSystem) finds its settings below HKU\S-1-5-18.
std::wstring CurrentUserHiveName()
{
    return GetCurrentUserSid();
}

std::string KeyLocation::KeyFolder() const
{
    std::string folder = hiveFolder;
    for (const std::wstring& name : path)
        folder += "/" + SubkeyEntryName(name);
    return folder;
}

std::string KeyLocation::ParentFolder() const
{
    const std::string folder = KeyFolder();
    return folder.substr(0, folder.rfind('/'));
}

bool LocateKey(wxRegKey::StdKey root, const std::wstring& subkey, KeyLocation& location)
{
    HiveFolders folders;
    if (!GetHiveFolders(folders))
        return false;
    location = KeyLocation{root, {}, {}};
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
    switch (root) {
    case wxRegKey::HKLM:
        location.hiveFolder = folders.machine;
        return true;
    case wxRegKey::HKCU:
        location.hiveFolder = folders.users + "/" + ToUtf8(CurrentUserHiveName());
        return true;
    case wxRegKey::HKUSR:
        break;
    }
    if (location.path.empty()) {
        location.hiveFolder = folders.users;
        return true;
    }
    std::string hive;
    if (!FindHive(folders.users, location.path.front(), hive))
        return false;
    location.hiveFolder = folders.users + "/" + hive;
    location.path.erase(location.path.begin());
    return true;
}

bool ListHives(int usersFolder, std::vector<std::wstring>& names)
{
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
        if (entry->d_name[0] != '.')
            names.push_back(FromUtf8(entry->d_name));
    }
    closedir(folder);
    std::sort(names.begin(), names.end(),
              [](const std::wstring& a, const std::wstring& b) { return FoldNameCase(a) < FoldNameCase(b); });
    return true;
}

bool PrepareHive(const KeyLocation& location, bool create)
{
    HiveFolders folders;
    if (create) {
        if (!GetHiveFolders(folders) || !EnsureFolderTree(folders.registry))
            return false;
        // The folder of all hives is open to every user, as /tmp is, so that
        // each user's programs can create their own hive; the sticky bit keeps
        // users from removing or renaming each other's. It is made with any
        // other hive, as the first creator is usually root, making HKLM.
        if (!EnsureFolder(folders.users, 01777))
            return false;
        if (location.root == wxRegKey::HKLM && !EnsureFolder(folders.machine, 0755))
            return false;
        if (location.root == wxRegKey::HKCU && !EnsureFolder(location.hiveFolder, 0700))
            return false;
    }
    if (location.root != wxRegKey::HKCU)
        return true;
    struct stat hive;
    if (lstat(location.hiveFolder.c_str(), &hive) != 0) {
        if (errno == ENOENT)
            return true; // opening a key in it will fail as for any missing key
        return FailWithErrno();
    }
    if (!S_ISDIR(hive.st_mode) || (hive.st_uid != geteuid() && hive.st_uid != 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}
