/*
 * Gives each icon location, a theme name or a "file,index" string, a fixed number and turns
 * numbers back into locations. Shell_GetCachedImageIndexW and GetSystemIconIndex feed one
 * process-wide list, so equal locations share an index whichever way they came in. FileIconName
 * stands apart: it asks the file type registry and does not touch the list.
 */
#include "platform/shell/file_types.h"
#include "platform/shell/shell.h"
#include "platform/shell/shell_folders.h"

#include <wx/string.h>

#include <map>
#include <mutex>
#include <vector>

// The list only grows, so an index once given names its location for the
// life of the process.
struct SystemIconList {
    // Guards both containers, which change together: indexes[location] is the position of that
    // location in locations.
    std::mutex lock;
    std::vector<std::wstring> locations;
    std::map<std::wstring, int> indexes;
};

namespace {

SystemIconList& TheList()
{
    static SystemIconList list;
    return list;
}

// Icons of the system's own modules, named alone or by their path, that
// have a theme name of their own.
std::wstring ThemeNameOfSystemIcon(const std::wstring& file, int index)
{
    // AfterLast gives the whole string when there is no backslash, so a bare name and a full path
    // match alike.
    const wxString name = wxString(file).AfterLast('\\');
    if (name.IsSameAs("timedate.cpl", false))
        return index == 0 ? L"preferences-system-time" : L"";
    if (!name.IsSameAs("shell32.dll", false))
        return {};
    switch (index) {
    case 3:
        return L"folder";
    case 4:
        return L"folder-open";
    case 8:
        return L"drive-harddisk";
    case 10:
        return L"network-server";
    case 15:
        return L"computer";
    default:
        return {};
    }
}

} // namespace

HIMAGELIST GetSystemIconListHandle()
{
    return &TheList();
}

int GetSystemIconIndex(const std::wstring& location)
{
    SystemIconList& list = TheList();
    std::lock_guard<std::mutex> guard(list.lock);
    // An existing entry is left alone. For a new one the current size is the slot push_back fills
    // next: the third location gets 2.
    const auto [found, added] = list.indexes.emplace(location, int(list.locations.size()));
    if (added)
        list.locations.push_back(location);
    return found->second;
}

std::wstring GetSystemIconLocation(int index)
{
    SystemIconList& list = TheList();
    std::lock_guard<std::mutex> guard(list.lock);
    // A negative index, such as the -1 returned for a null file, gives an empty string.
    return index >= 0 && size_t(index) < list.locations.size() ? list.locations[index] : std::wstring();
}

int ImageList_GetImageCount(HIMAGELIST list)
{
    if (!list)
        return 0;
    std::lock_guard<std::mutex> guard(list->lock);
    return int(list->locations.size());
}

int Shell_GetCachedImageIndexW(const wchar_t* file, int index, unsigned)
{
    if (!file)
        return -1;
    const std::wstring themeName = ThemeNameOfSystemIcon(file, index);
    // Without a theme name the key is file and index: "app.exe" with 5 becomes "app.exe,5".
    return GetSystemIconIndex(!themeName.empty() ? themeName : std::wstring(file) + L"," + std::to_wstring(index));
}

std::wstring FileIconName(const std::wstring& extension)
{
    FileType type;
    if (GetFileTypeRegistry()->GetFileType(extension, type) && !type.iconName.empty())
        return type.iconName;
    return L"text-x-generic";
}
