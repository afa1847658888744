/*
 * Counts overlapping uses of the users' hives and remembers which hives it loaded itself, so that
 * the last unload leaves hives loaded by others in place. Each profile is handled on its own, and
 * one that cannot be loaded does not stop the rest.
 */
#include "runtime/paths/user_hives.h"

#include "platform/files/files.h"
#include "platform/registry/hive_loading.h"
#include "platform/security/sid_text.h"
#include "runtime/log/log.h"
#include "runtime/paths/user_environment.h"

#include <mutex>
#include <vector>

namespace {

const wchar_t ProfileListKey[] = L"HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// Held for a whole pass, so a second caller returns only once the first caller's hives are in
// place.
std::mutex hiveMutex;
int hiveUseCount = 0;               // guarded by hiveMutex
std::vector<wxString> loadedHives; // guarded by hiveMutex

} // namespace

void LoadUserRegistryHive(const wxRegKey& profileList, const wxString& subkeyName)
{
    wxRegKey profile(profileList.GetName() + L"\\" + subkeyName);
    wxString folder;
    wxMemoryBuffer sid;
    if (!profile.Open(wxRegKey::Read) || !profile.QueryValue(L"ProfileImagePath", folder, true) ||
        !profile.QueryValue(L"Sid", sid))
        return;
    // Expanded for the system, because the user's own hive may not be loaded yet.
    if (profile.GetValueType(L"ProfileImagePath") == wxRegKey::Type_Expand_String)
        ExpandUserEnvironment(folder, wxString());
    const wxString hiveFile = folder + L"\\ntuser.dat";
    std::wstring sidText;
    if (GetFileAttributesW(hiveFile.wc_str()) == INVALID_FILE_ATTRIBUTES ||
        !ConvertSidToStringSidW(static_cast<const BYTE*>(sid.GetData()), sid.GetDataLen(), sidText))
        return;
    // A hive that is already present belongs to someone else. Recording it would make the last
    // unload take it away from them.
    if (wxRegKey(wxRegKey::HKUSR, sidText).Exists())
        return;
    if (RegLoadKeyW(wxRegKey::HKUSR, sidText, hiveFile.ToStdWstring()) == ERROR_SUCCESS)
        loadedHives.emplace_back(sidText);
}

void LoadUserRegistryHives()
{
    std::lock_guard lock(hiveMutex);
    // Counted before anything can fail, so a caller's unload balances its load even when the
    // profile list cannot be opened.
    if (hiveUseCount++ > 0)
        return;
    const ScopedLogSuppression quiet;
    wxRegKey profileList(ProfileListKey);
    if (!profileList.Open(wxRegKey::Read))
        return;
    wxString name;
    long index = 0;
    for (bool more = profileList.GetFirstKey(name, index); more; more = profileList.GetNextKey(name, index))
        LoadUserRegistryHive(profileList, name);
}

void UnloadUserRegistryHives()
{
    std::lock_guard lock(hiveMutex);
    // An unload without its load changes nothing.
    if (hiveUseCount == 0 || --hiveUseCount > 0)
        return;
    for (const wxString& sid : loadedHives) {
        const LONG result = RegUnLoadKeyW(wxRegKey::HKUSR, sid.ToStdWstring());
        if (result != ERROR_SUCCESS)
            LogError("Unable to unload temp reg hive %s: %d", sid, static_cast<int>(result));
    }
    // A hive that failed to unload is forgotten too; the next load finds it present and leaves it
    // alone.
    loadedHives.clear();
}

wxArrayString GetLoadedHiveNames()
{
    wxArrayString names;
    // Read live and without the lock, so hives loaded by others are listed as well.
    wxRegKey users(wxRegKey::HKUSR, wxString());
    wxString name;
    long index = 0;
    for (bool more = users.GetFirstKey(name, index); more; more = users.GetNextKey(name, index))
        names.Add(name);
    return names;
}
