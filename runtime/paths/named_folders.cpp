/*
 * Translates friendly folder names through two fixed tables. One leads to a CSIDL, which is turned
 * into a path at once by asking the shell; the other leads only to a registry value name, which
 * the caller looks up under each user's key. The tables are constant and nothing is cached, so
 * each path request asks the shell afresh.
 */
#include "runtime/paths/named_folders.h"

#include "platform/environment/folder_paths.h"
#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/system/volume_paths.h"


namespace {

struct SpecialFolder {
    const wchar_t* name;
    int csidl;
};

// Names must be lower case here, since FindSpecialFolder lowers only the name it is asked for.
// "control panel" is a virtual folder without a file system path, so it is a known name whose path
// comes back empty.
constexpr SpecialFolder specialFolders[] = {
    {L"common admin tools", CSIDL_COMMON_ADMINTOOLS},
    {L"common application data", CSIDL_COMMON_APPDATA},
    {L"common desktop", CSIDL_COMMON_DESKTOPDIRECTORY},
    {L"common documents", CSIDL_COMMON_DOCUMENTS},
    {L"common favorites", CSIDL_COMMON_FAVORITES},
    {L"common music", CSIDL_COMMON_MUSIC},
    {L"common pictures", CSIDL_COMMON_PICTURES},
    {L"common program groups", CSIDL_COMMON_PROGRAMS},
    {L"common start menu", CSIDL_COMMON_STARTMENU},
    {L"common startup", CSIDL_COMMON_STARTUP},
    {L"common templates", CSIDL_COMMON_TEMPLATES},
    {L"common videos", CSIDL_COMMON_VIDEO},
    {L"control panel", CSIDL_CONTROLS},
    {L"program files", CSIDL_PROGRAM_FILES},
    {L"program files (x86)", CSIDL_PROGRAM_FILESX86},
    {L"common program files", CSIDL_PROGRAM_FILES_COMMON},
    {L"common program files (x86)", CSIDL_PROGRAM_FILES_COMMONX86},
    {L"program groups", CSIDL_PROGRAMS},
    {L"system", CSIDL_SYSTEM},
    {L"windows", CSIDL_WINDOWS},
};

struct ShellFolder {
    const wchar_t* name;
    const wchar_t* valueName;
};

// "program groups" and "common admin tools" are in both tables. As pattern variables they reach
// this one only when the special folder gave no path, because ResolvePathVariable tries special
// folders first.
constexpr ShellFolder shellFolders[] = {
    {L"application data", L"AppData"},
    {L"cookies", L"Cookies"},
    {L"desktop", L"Desktop"},
    {L"favorites", L"Favorites"},
    {L"nethood", L"NetHood"},
    {L"my documents", L"Personal"},
    {L"printhood", L"PrintHood"},
    {L"recent files", L"Recent"},
    {L"sendto", L"SendTo"},
    {L"start menu", L"Start Menu"},
    {L"templates", L"Templates"},
    {L"program groups", L"Programs"},
    {L"startup", L"Startup"},
    {L"local application data", L"Local AppData"},
    {L"temporary internet files", L"Cache"},
    {L"history", L"History"},
    {L"my pictures", L"My Pictures"},
    {L"fonts", L"Fonts"},
    {L"my music", L"My Music"},
    {L"cd burn area", L"CD Burning"},
    {L"my videos", L"My Video"},
    {L"common admin tools", L"Administrative Tools"},
};

// The pointer leads into the static table, so it stays valid and nobody frees it.
const SpecialFolder* FindSpecialFolder(const wxString& name)
{
    const wxString lower = name.Lower();
    for (const SpecialFolder& folder : specialFolders) {
        if (lower == folder.name)
            return &folder;
    }
    return nullptr;
}

} // namespace

bool IsSpecialFolderName(const wxString& name)
{
    return FindSpecialFolder(name) != nullptr;
}

wxString GetSpecialFolderPath(const wxString& name)
{
    const ScopedLogSuppression quiet;
    const SpecialFolder* folder = FindSpecialFolder(name);
    if (!folder)
        return wxString();
    wchar_t path[MAX_PATH + 1] = {};
    // Only S_OK counts: S_FALSE, which means that the folder does not exist, gives an empty result
    // as an error does.
    if (SHGetFolderPathW(nullptr, folder->csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return wxString();
    const wxString longPath = GetLongPath(path);
    // Without a long form the shell's own path is still usable and is returned as it is.
    return longPath.empty() ? wxString(path) : longPath;
}

// The comparison is exact, so callers lower the name first. A value name that falls through in
// lower case still works, because the registry ignores case in value names.
wxString GetShellFolderValueName(const wxString& friendlyName)
{
    for (const ShellFolder& folder : shellFolders) {
        if (friendlyName == folder.name)
            return folder.valueName;
    }
    return friendlyName;
}
