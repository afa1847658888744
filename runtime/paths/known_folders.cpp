/*
 * Finds the paths of a known folder by its category. Fixed and common folders have one path, which
 * belongs to no user; per-user folders are looked up in a user's registry hive, and failing that
 * are built from the parent folder's path. That fallback calls the general lookup again for the
 * parent, so the two functions recurse up the folder tree until a registry value, a fixed or
 * common folder or the profile folder ends the climb.
 */
#include "runtime/paths/known_folders.h"

#include "platform/registry/reg_key.h"
#include "platform/system/uuid_from_string.h"
#include "runtime/paths/path_patterns.h"
#include "runtime/paths/user_environment.h"
#include "runtime/paths/user_hives.h"
#include "runtime/text/guid_text.h"
#include "runtime/threads/windows_version.h"

namespace {

// One user's path of a per-user folder.
bool GetUserFolderPath(const KnownFolderManager& manager, const GUID& id, const KnownFolder& folder,
                       const wxString& sid, wxString& path)
{
    wxRegKey userShellFolders(L"HKEY_USERS\\" + sid +
                              L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
    const wxString valueName = FormatGuid(id, true);
    wxString value;
    // Read raw, because wxRegKey would otherwise expand the variables with this process's
    // environment instead of the user's.
    if (userShellFolders.Open(wxRegKey::Read) && userShellFolders.QueryValue(valueName, value, true)) {
        if (userShellFolders.GetValueType(valueName) == wxRegKey::Type_Expand_String)
            ExpandUserEnvironment(value, sid);
        // An empty value counts as missing, so the folder's definition decides.
        if (!value.empty()) {
            path = value;
            return true;
        }
    }
    const KNOWNFOLDER_DEFINITION& definition = folder.GetFolderDefinition();
    wxArrayString unusedValues;
    wxArrayString unusedSids;
    wxString parent;
    // With sid and &parent set, the call writes only parent; the two lists are there to satisfy
    // the signature. A virtual parent gives no path and fails the child too.
    if (!GetKnownFolderPaths(manager, definition.fidParent, unusedValues, unusedSids, sid, &parent))
        return false;
    path = parent + L"\\" + definition.relativePath;
    return true;
}

} // namespace

bool GetKnownFolderPaths(const KnownFolderManager& manager, const GUID& id, wxArrayString& values,
                         wxArrayString& sids, const wxString& sid, wxString* path)
{
    const bool forOneUser = !sid.empty() && path;
    // The profile is the root of the per-user folders and comes from the user's environment. This
    // branch writes only *path and adds nothing to the lists, so a caller that wants lists must
    // treat this id separately, as ResolveKnownFolderVariable does.
    if (IsEqualGUID(id, FOLDERID_Profile)) {
        wxString profile = L"%USERPROFILE%";
        ExpandUserEnvironment(profile, sid);
        if (path)
            *path = profile;
        return true;
    }
    KnownFolder folder;
    if (manager.GetFolder(id, folder) != S_OK)
        return false;
    switch (folder.GetCategory()) {
    case KF_CATEGORY_FIXED:
    case KF_CATEGORY_COMMON: {
        std::wstring current;
        if (folder.GetPath(current) != S_OK)
            return false;
        if (forOneUser) {
            *path = current;
        } else {
            values.Add(current);
            sids.Add(wxString());
        }
        return true;
    }
    case KF_CATEGORY_PERUSER: {
        if (forOneUser)
            return GetUserFolderPath(manager, id, folder, sid, *path);
        bool found = false;
        for (const wxString& hive : GetLoadedHiveNames()) {
            wxString userPath;
            // One hive without the folder does not end the search; the result is true as soon as
            // one user has a path.
            if (hive.IsSameAs(L".DEFAULT", false) || !GetUserFolderPath(manager, id, folder, hive, userPath))
                continue;
            values.Add(userPath);
            sids.Add(hive);
            found = true;
        }
        return found;
    }
    case KF_CATEGORY_VIRTUAL: return false;
    }
    return false;
}

bool ResolveKnownFolderVariable(const wxString& name, wxArrayString& values, wxArrayString& sids)
{
    GUID id{};
    // UuidFromStringW takes the id without braces. Any other text gives false, which lets
    // ResolvePathVariable go on to the environment variables.
    if (!IsVistaOrLater() || UuidFromStringW(name.wc_str(), &id) != RPC_S_OK)
        return false;
    // Goes to the profile list, which also names users whose hives are not loaded.
    if (IsEqualGUID(id, FOLDERID_Profile))
        return ResolveAllProfilesVariable(L"allprofiles", values, sids);
    const KnownFolderManager manager;
    return GetKnownFolderPaths(manager, id, values, sids);
}
