/*
 * Resolves the Config and Data folders and builds file paths and registry roots from them. A path
 * request goes through GetConfigFolder or GetDataFolder, which take the mutex and let LookUpFolder
 * fill the cache on first use; Join then appends the file name, or passes on an empty folder as an
 * empty path. The registry roots derive from the branding prefix, and LookUpFolder itself reads
 * the settings root to find the folders.
 */
#include "runtime/folders/data_files.h"

#include "platform/files/files.h"
#include "platform/registry/reg_key.h"
#include "runtime/branding/branding_library.h"
#include "runtime/log/log.h"

#include <mutex>

namespace {

// Guards both cached strings. It is not recursive, so code running under it must not call the
// folder getters.
std::mutex folderMutex;
wxString configFolder;
wxString dataFolder;

// Fills cache from value of the settings key, or from the working
// directory when the key is missing. REQUIRES: folderMutex held.
void LookUpFolder(wxString& cache, const wchar_t* valueName, const wchar_t* defaultName)
{
    // Empty means not yet known: a lookup that found no value is repeated on the next call, so a
    // caller can poll until the value appears, as OpenLog does.
    if (!cache.empty())
        return;
    const wxString keyPath = GetSettingsRegistryPath();
    wxRegKey key(keyPath);
    if (key.Exists()) {
        wxString value;
        if (key.QueryValue(valueName, value) && !value.empty()) {
            cache = value;
        } else {
            // One flag for both folders, guarded by folderMutex, keeps repeated lookups from
            // filling the log.
            static bool reported = false;
            if (!reported)
                LogError("The settings key %s has no %s value; files are not placed at the drive root", keyPath,
                         valueName);
            reported = true;
        }
        return;
    }
    wchar_t buffer[1001];
    const DWORD length = GetCurrentDirectoryW(1000, buffer);
    wxString folder;
    // A result of 1000 or more is the size needed rather than a length, and the buffer then holds
    // no path.
    if (length == 0 || length >= 1000)
        LogError("Failed to get the working directory");
    else
        folder.assign(buffer, length);
    // The working directory ends in a backslash only at a root: "C:\" gives "C:\Config", "C:\app"
    // gives "C:\app\Config".
    if (!folder.EndsWith(L"\\"))
        folder += L"\\";
    cache = folder + defaultName;
}

wxString Join(const wxString& folder, const wxString& name)
{
    return folder.empty() ? wxString() : folder + name;
}

} // namespace

wxString GetConfigFolder()
{
    std::lock_guard lock(folderMutex);
    LookUpFolder(configFolder, L"ConfigPath", L"Config");
    return configFolder;
}

wxString GetDataFolder()
{
    std::lock_guard lock(folderMutex);
    LookUpFolder(dataFolder, L"DataPath", L"Data");
    return dataFolder;
}

wxString GetUpdateFolder()
{
    // Takes no lock here, because GetDataFolder locks the mutex itself. "C:\app\Data" gives
    // "C:\app\Data-updates".
    const wxString data = GetDataFolder();
    return data.empty() ? wxString() : data + L"-updates";
}

void ClearCachedFolders()
{
    std::lock_guard lock(folderMutex);
    configFolder.clear();
    dataFolder.clear();
}

wxString GetProductPrefixText()
{
    // The prefix may be null, which becomes an empty string before it is joined into names.
    const wchar_t* prefix = GetProductPrefix();
    return prefix ? wxString(prefix) : wxString();
}

wxString GetRegistryName()
{
    return FormatBrandingText(1847, {GetProductPrefixText()});
}

wxString GetConfigFilePath(int index)
{
    const wxString folder = GetConfigFolder();
    // Callers pass these numbers, so an existing index must keep its file. An unknown index gives
    // an empty path.
    switch (index) {
    case 0: return Join(folder, L"\\conf.dat");
    case 1: return Join(folder, L"\\" + GetProductPrefixText() + L"key.dat");
    case 2: return Join(folder, L"\\" + GetProductPrefixText() + L"key.enc");
    case 3: return folder;
    default: return wxString();
    }
}

wxString GetDataFilePath(int index)
{
    const wxString folder = GetDataFolder();
    switch (index) {
    case 0: return Join(folder, L"\\state.dat");
    // The shared log, which OpenLog opens and RotateLogFile rewrites.
    case 1: return Join(folder, L"\\" + GetProductPrefixText() + L".log");
    case 2: return Join(folder, L"\\log.zlib");
    case 3: return Join(folder, L"\\changes.dat");
    case 4: return Join(folder, L"\\filter_raw.log");
    case 5: return Join(folder, L"\\cache.dat");
    case 6: return Join(folder, L"\\simple.map");
    case 7: return folder;
    case 8: return Join(folder, L"\\manifest.dat");
    case 9: return Join(folder, L"\\network.dat");
    default: return wxString();
    }
}

wxString GetWindowsFilePath(int index)
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetWindowsDirectoryW(buffer, MAX_PATH);
    wxString folder = length > 0 && length < MAX_PATH ? wxString(buffer, length) : wxString();
    // The names below bring their own backslash, so one left by a Windows folder at a drive root
    // would be doubled.
    if (folder.EndsWith(L"\\"))
        folder.RemoveLast();
    switch (index) {
    case 0: return folder + L"\\" + GetProductPrefixText() + L".flt";
    case 1: return folder + L"\\" + GetProductPrefixText() + L".blk";
    case 2: return folder;
    default: return wxString();
    }
}

wxString GetSettingsRegistryPath()
{
    // Called from LookUpFolder with folderMutex held, so neither this nor GetRegistryName may come
    // to depend on a cached folder.
    return L"HKLM\\Software\\" + GetRegistryName();
}

wxString GetUserSettingsRegistryPath()
{
    return L"HKCU\\Software\\" + GetRegistryName();
}

wxString GetForcedRegistryPath()
{
    return GetSettingsRegistryPath() + L"\\forced";
}
