/*
 * Writes the registry keys that describe user profiles, the environment, swap files and shell
 * folders. WriteSystemKeys lists the profiles once, writes the machine-wide keys, and then has
 * WriteUserKeys make and fill a hive for each profile. Its steps all run even when an earlier one
 * fails: Outcome keeps the first error and sets it again at the end. SetValues and
 * WriteShellFolders, in contrast, stop at their first failure and leave what they have already
 * written.
 */
#include "platform/environment/system_keys.h"

#include "platform/base/last_error.h"
#include "platform/environment/swap_files.h"
#include "platform/environment/user_accounts.h"
#include "platform/environment/user_folders.h"
#include "platform/drives/name_encoding.h"
#include "platform/identity/identity.h"
#include "platform/registry/key_store.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry_text.h"
#include "platform/registry/user_hive.h"
#include "platform/security/file_system_identity.h"

#include <set>


namespace {

const wchar_t ProfileListKey[] = L"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const wchar_t SessionManagerKey[] = L"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t ExplorerKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
const wchar_t ProgramDataFolder[] = L"C:\\var\\lib";

// Collects the outcome of many writes: the first failure's error is kept.
class Outcome {
public:
    // Reads the thread's last error, so it must be called straight after the step it judges,
    // before another call can change that error.
    void Note(bool succeeded)
    {
        if (!succeeded && ok) {
            ok = false;
            error = GetLastError();
        }
    }
    bool Finish() const
    {
        // Later steps may have changed the last error since the failure was noted, so the kept one
        // is put back for the caller.
        if (!ok)
            SetLastError(error);
        return ok;
    }

private:
    bool ok = true;
    DWORD error = ERROR_SUCCESS;
};

// Creates the key before writing, so callers can pass one that does not exist yet. Values go in
// one by one in the given order.
bool SetValues(wxRegKey& key, std::initializer_list<std::pair<const wchar_t*, std::wstring>> values)
{
    if (!key.Create())
        return false;
    for (const auto& [name, value] : values) {
        if (!key.SetValue(name, wxString(value)))
            return false;
    }
    return true;
}

bool WriteProfileList(const std::vector<UserProfile>& profiles)
{
    wxRegKey list(ProfileListKey);
    if (!list.Create())
        return false;
    std::set<std::wstring> current;
    Outcome outcome;
    for (const UserProfile& profile : profiles) {
        // Folded here and again in the search for stale keys, so that a key whose name differs
        // only in case is not taken for another account's. The SID is entered before anything is
        // written: if a write below fails, the profile's existing key still counts as current and
        // is not deleted.
        current.insert(FoldNameCase(profile.sid));
        SidBytes sid;
        wxRegKey key(list.GetName() + L"\\" + profile.sid);
        wxMemoryBuffer sidValue;
        if (ConvertStringSidToSid(profile.sid, sid))
            sidValue.AppendData(sid.data(), sid.size());
        // SetValues has to come first, as it creates the key that then receives Sid. An empty sid
        // skips both writes and counts as a failure.
        outcome.Note(!sid.empty() && SetValues(key, {{L"ProfileImagePath", profile.folder}}) &&
                     key.SetValue(L"Sid", sidValue));
    }
    // Accounts that are gone, or lost their home, have no profile any more.
    std::vector<wxString> stale;
    wxString name;
    long index = 0;
    // Names are gathered first and deleted afterwards, because the enumeration goes by index:
    // deleting a key in the middle of it could move the next one into a place already passed.
    for (bool more = list.GetFirstKey(name, index); more; more = list.GetNextKey(name, index)) {
        if (!current.count(FoldNameCase(name.ToStdWstring())))
            stale.push_back(name);
    }
    for (const wxString& gone : stale)
        outcome.Note(list.DeleteKey(gone));
    return outcome.Finish();
}

bool WriteSystemEnvironment(const std::wstring& tempFolder)
{
    wxRegKey environment(std::wstring(SessionManagerKey) + L"\\Environment");
    // Stored as an expandable string, so the reference itself stays in the registry and readers
    // resolve it.
    const std::vector<BYTE> windir = ToUtf16Le(L"%SystemRoot%");
    return SetValues(environment,
                     {{L"TEMP", tempFolder}, {L"TMP", tempFolder}, {L"ALLUSERSPROFILE", ProgramDataFolder}}) &&
           environment.SetRawValue(L"windir", wxRegKey::Type_Expand_String, windir.data(), windir.size());
}

// The icons of the shell's own types Drive and Folder, as every Windows
// holds them.
bool WriteShellTypeIcons()
{
    for (const auto& [type, icon] : {std::pair{L"Drive", L"%SystemRoot%\\system32\\shell32.dll,8"},
                                     std::pair{L"Folder", L"%SystemRoot%\\system32\\shell32.dll,3"}}) {
        wxRegKey key(std::wstring(L"HKLM\\Software\\Classes\\") + type + L"\\DefaultIcon");
        // The number after the comma selects the icon within the library. It is written under the
        // empty name, which is the key's default value.
        const std::vector<BYTE> value = ToUtf16Le(icon);
        if (!key.Create() || !key.SetRawValue(L"", wxRegKey::Type_Expand_String, value.data(), value.size()))
            return false;
    }
    return true;
}

bool WritePagingFiles()
{
    std::vector<BYTE> list;
    for (const SwapFile& file : ListSwapFiles()) {
        // The size appears twice because an entry holds a path, a minimum and a maximum in
        // megabytes. The division rounds down: 2097148 KB becomes 2047.
        const std::wstring megabytes = std::to_wstring(file.sizeInKb / 1024);
        const std::vector<BYTE> entry = ToUtf16Le(file.path + L" " + megabytes + L" " + megabytes);
        list.insert(list.end(), entry.begin(), entry.end());
    }
    // This zero character closes the whole list; zeros between the entries have to come from
    // ToUtf16Le. Without swap files the value is still written and holds just these two bytes.
    list.insert(list.end(), {0, 0});
    wxRegKey memory(std::wstring(SessionManagerKey) + L"\\Memory Management");
    return memory.Create() && memory.SetRawValue(L"PagingFiles", wxRegKey::Type_Multi_String, list.data(), list.size());
}

std::wstring ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // On input size counts the terminating zero, on success it is the length without it. A failure
    // gives an empty name, and USERDOMAIN is then written empty.
    return GetComputerNameW(name, &size) ? std::wstring(name, size) : std::wstring();
}

std::wstring FolderOf(const std::vector<UserFolder>& folders, const wchar_t* valueName)
{
    for (const UserFolder& folder : folders) {
        // Building a wstring makes this compare the characters and not the pointers. Kinds without
        // a value name are passed over, and when nothing matches the result is empty.
        if (folder.kind->shellFolderValue && std::wstring(folder.kind->shellFolderValue) == valueName)
            return folder.path;
    }
    return {};
}

bool WriteShellFolders(const wxString& hive, const std::vector<UserFolder>& folders)
{
    wxRegKey shellFolders(hive + L"\\" + ExplorerKey + L"\\Shell Folders");
    wxRegKey userShellFolders(hive + L"\\" + ExplorerKey + L"\\User Shell Folders");
    if (!shellFolders.Create() || !userShellFolders.Create())
        return false;
    for (const UserFolder& folder : folders) {
        const wxString path(folder.path);
        // Both keys get the same finished path, without references to expand. A kind may lack the
        // value name or the id, so each is tested before use.
        if (folder.kind->shellFolderValue &&
            (!shellFolders.SetValue(folder.kind->shellFolderValue, path) ||
             !userShellFolders.SetValue(folder.kind->shellFolderValue, path)))
            return false;
        // The id serves as a value name in braces and capitals, and goes into User Shell Folders
        // only.
        if (folder.kind->knownFolderId &&
            !userShellFolders.SetValue(L"{" + wxString(folder.kind->knownFolderId).Upper() + L"}", path))
            return false;
    }
    return true;
}

bool WriteUserEnvironments(const wxString& hive, const UserProfile& profile, const std::vector<UserFolder>& folders,
                           const std::wstring& tempFolder)
{
    const std::wstring& home = profile.folder;
    const bool onDrive = home.size() >= 2 && home[1] == L':';
    wxRegKey volatileEnvironment(hive + L"\\Volatile Environment");
    wxRegKey environment(hive + L"\\Environment");
    // The volatile key is deleted first so that values from an earlier run do not linger;
    // SetValues then makes it anew. The Environment key is not deleted, as it may hold other
    // values: only TEMP and TMP are set there.
    return volatileEnvironment.DeleteSelf() &&
           SetValues(volatileEnvironment, {{L"USERNAME", FromUtf8(profile.account.name)},
                                           {L"USERDOMAIN", ComputerName()},
                                           {L"USERPROFILE", home},
                                           {L"HOMEDRIVE", onDrive ? home.substr(0, 2) : std::wstring()},
                                           {L"HOMEPATH", onDrive ? home.substr(2) : home},
                                           {L"APPDATA", FolderOf(folders, L"AppData")},
                                           {L"LOCALAPPDATA", FolderOf(folders, L"Local AppData")}}) &&
           SetValues(environment, {{L"TEMP", tempFolder}, {L"TMP", tempFolder}});
}

bool WriteUserKeys(const UserProfile& profile, const std::wstring& tempFolder)
{
    // Starts with the ids of the password entry and its main group as the only group. The result
    // of the lookup that follows is not tested, so these values stand wherever it changes nothing.
    FileSystemUser account{profile.account.uid, profile.account.gid, {profile.account.gid}, {}, {}};
    LookupFileSystemUser(profile.account.uid, account);
    // Only root makes hives, each for its user; the keys in it are then
    // written as that user.
    if (!CreateUserHive(profile.sid, uid_t(account.userId), gid_t(account.groupId)))
        return false;
    // Stays in force until the function returns, so finding the folders and writing the keys both
    // happen under this identity. It must remain a named object, since a temporary would end at
    // once, and it must come after the hive is created.
    FileSystemIdentity user(account);
    const std::vector<UserFolder> folders = GetUserFolders(profile.account.home);
    const wxString hive = L"HKEY_USERS\\" + profile.sid;
    return WriteShellFolders(hive, folders) && WriteUserEnvironments(hive, profile, folders, tempFolder);
}

} // namespace

const wchar_t ShellApprovalKey[] = L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

// Only makes the key and writes no value into it.
bool WriteShellApprovalKey()
{
    return wxRegKey(ShellApprovalKey).Create();
}

bool WriteSystemKeys(const std::wstring& tempFolder)
{
    // One list serves the machine's profile keys and the users' hives, so both describe the same
    // accounts.
    const std::vector<UserProfile> profiles = ListUserProfiles();
    Outcome outcome;
    // The machine keys first: they make the registry's folders, as root.
    outcome.Note(WriteProfileList(profiles));
    outcome.Note(WriteSystemEnvironment(tempFolder));
    outcome.Note(WritePagingFiles());
    // Every Windows has the key in which administrators approve shell
    // extensions; its values are the extensions'.
    outcome.Note(WriteShellApprovalKey());
    outcome.Note(WriteShellTypeIcons());
    // A user whose hive cannot be made or written does not keep the remaining users from getting
    // theirs.
    for (const UserProfile& profile : profiles)
        outcome.Note(WriteUserKeys(profile, tempFolder));
    return outcome.Finish();
}
