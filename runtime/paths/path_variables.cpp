/*
 * Turns a variable's name into values by offering it to a fixed chain of resolvers until one
 * accepts it. Several of them only rewrite the name as a registry pattern and pass it to
 * ResolveRegistryVariable; the others ask for volumes, special folders or the environment. Values
 * and SIDs are appended in pairs, so both lists keep the same length.
 */
#include "runtime/paths/path_patterns.h"

#include "runtime/paths/named_folders.h"
#include "runtime/paths/user_environment.h"
#include "runtime/paths/user_hives.h"
#include "runtime/system/volume_map.h"

namespace {

using Resolver = bool (*)(const wxString&, wxArrayString&, wxArrayString&);

// The order decides which meaning wins when a name fits several. The environment comes last, so a
// variable there cannot replace a built-in name that has already been accepted.
constexpr Resolver resolvers[] = {
    ResolveAllDrivesVariable,
    ResolveAllSidsVariable,
    ResolveAllProfilesVariable,
    ResolveRegistryVariable,
    ResolveSpecialFolderVariable,
    ResolveShellFolderVariable,
    ResolveKnownFolderVariable,
    ResolveEnvironmentVariable,
};

const wchar_t ProfileListKey[] = L"hklm\\Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// An empty path would expand to a pattern's bare literals, so it is left out together with its
// SID.
void AddIfNotEmpty(const wxString& path, wxArrayString& values, wxArrayString& sids)
{
    if (path.empty())
        return;
    values.Add(path);
    sids.Add(wxString());
}

} // namespace

bool ResolvePathVariable(const wxString& name, wxArrayString& values, wxArrayString& sids)
{
    for (Resolver resolver : resolvers) {
        // Drops whatever a resolver added before it declined, so the lists hold the values of one
        // resolver only.
        values.Clear();
        sids.Clear();
        if (resolver(name, values, sids))
            return true;
    }
    return false;
}

bool ResolveAllDrivesVariable(const wxString& name, wxArrayString& values, wxArrayString& sids)
{
    if (!name.IsSameAs(L"alldrives", false))
        return false;
    for (const wxString& root : GetVolumeRoots())
        AddIfNotEmpty(root, values, sids);
    return true;
}

bool ResolveAllSidsVariable(const wxString& name, wxArrayString& values, wxArrayString& sids)
{
    // Compared with case, unlike "alldrives"; "AllSids" goes on to the later resolvers.
    if (name != L"allsids")
        return false;
    ResolveRegistryVariable(wxString(ProfileListKey) + L"\\%allkeys%", values, sids);
    // True even if the registry gave nothing: the name is taken and must not fall through to the
    // environment.
    return true;
}

bool ResolveAllProfilesVariable(const wxString& name, wxArrayString& values, wxArrayString& sids)
{
    if (name != L"allprofiles")
        return false;
    // The key pattern names every subkey of the list; "%%" keeps the inner
    // variable whole until the key path is expanded.
    ResolveRegistryVariable(wxString(ProfileListKey) + L"\\%" + ProfileListKey + L"\\%%allkeys%%%\\ProfileImagePath",
                            values, sids);
    return true;
}

bool ResolveSpecialFolderVariable(const wxString& name, wxArrayString& values, wxArrayString& sids)
{
    if (!IsSpecialFolderName(name))
        return false;
    // The lists may already hold entries when this is called directly, so success is judged by
    // growth. A known name without a path answers false, and the search goes on.
    const size_t before = values.size();
    if (name.IsSameAs(L"program files", false) || name.IsSameAs(L"common program files", false))
        AddIfNotEmpty(GetSpecialFolderPath(name + L" (x86)"), values, sids);
    AddIfNotEmpty(GetSpecialFolderPath(name), values, sids);
    return values.size() > before;
}

bool ResolveShellFolderVariable(const wxString& name, wxArrayString& values, wxArrayString& sids)
{
    // The root "hkcu" makes this one lookup per loaded hive. "My Documents" is lowered, becomes
    // "Personal" and ends the key path as the value name.
    return ResolveRegistryVariable(
        L"hkcu\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\" +
            GetShellFolderValueName(name.Lower()),
        values, sids);
}

bool ResolveEnvironmentVariable(const wxString& name, wxArrayString& values, wxArrayString& sids)
{
    const wxString reference = L"%" + name + L"%";
    for (const wxString& hive : GetLoadedHiveNames()) {
        wxString text = reference;
        ExpandUserEnvironment(text, hive);
        // A reference that comes back unchanged, such as "%name%", means that this user has no
        // such variable.
        if (text != reference) {
            values.Add(text);
            sids.Add(hive);
        }
    }
    // The system's value is added after the users' and with an empty SID, so ExpandPathPattern
    // offers it to every user, including those with a value of their own.
    wxString text = reference;
    ExpandUserEnvironment(text, wxString());
    if (text != reference) {
        values.Add(text);
        sids.Add(wxString());
    }
    return !values.empty();
}
