/*
 * Walks the machine root and the user profiles, reads the folder paths under each root's Shell
 * Folders key and writes them to the manifest. The accounts' keys lie under HKEY_USERS, so the
 * hives are loaded before the walk and unloaded only after the last read. The joined account names
 * are stored last.
 */
#include "service/backup/shell_folders.h"

#include "platform/drives/name_encoding.h"
#include "platform/environment/user_accounts.h"
#include "platform/registry/reg_key.h"
#include "runtime/paths/user_hives.h"

#include <map>

namespace {

const wchar_t kShellFoldersKey[] = L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

struct ShellFolderLabel {
    const wchar_t* valueName;
    const wchar_t* label;
};

// Personal and common value names share labels; the account name put in front keeps the stored
// keys apart, as in anna\Documents and All Users\Documents.
const ShellFolderLabel kShellFolderLabels[] = {
    {L"Desktop", L"Desktop"},          {L"Personal", L"Documents"},        {L"My Music", L"Music"},
    {L"My Pictures", L"Pictures"},     {L"My Video", L"Videos"},           {L"Common Desktop", L"Desktop"},
    {L"Common Documents", L"Documents"}, {L"CommonMusic", L"Music"},       {L"CommonPictures", L"Pictures"},
    {L"CommonVideo", L"Videos"},
};

// Account name to the registry root of the user's settings, by name.
std::map<wxString, wxString> ListUsers()
{
    std::map<wxString, wxString> users{{L"All Users", L"HKLM"}};
    for (const UserProfile& profile : ListUserProfiles())
        users[wxString(FromUtf8(profile.account.name))] = L"HKEY_USERS\\" + wxString(profile.sid);
    return users;
}

} // namespace

void StoreShellFolders(SqliteManifest& manifest)
{
    LoadUserRegistryHives();
    wxString names;
    for (const auto& [name, root] : ListUsers()) {
        // Joined before the key is checked, so an account without a readable key is still listed.
        names += names.empty() ? name : L"|" + name;
        wxRegKey folders(root + kShellFoldersKey);
        if (!folders.Exists() || !folders.Open(wxRegKey::Read))
            continue;
        for (const ShellFolderLabel& entry : kShellFolderLabels) {
            wxString path;
            if (folders.GetValueType(entry.valueName) == wxRegKey::Type_String &&
                folders.QueryValue(entry.valueName, path) && !path.empty())
                manifest.SetUserValue(name + L"\\" + entry.label, path);
        }
    }
    manifest.SetUserValue(L"USERS", names);
    UnloadUserRegistryHives();
}
