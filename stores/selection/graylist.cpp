/*
 * Marks shell folders in a selection tree, carves user data out of them again and tells whether a
 * path is marked there. GetGraylistCache holds the shared tree and is given CreateGraylistTree to
 * make it, which in turn fills it through BuildGraylistPaths. The order of calls matters: setting
 * a path drops what was noted below it, so a folder must be listed before its carve-outs.
 */
#include "stores/selection/graylist.h"

#include "platform/environment/folder_paths.h"
#include "runtime/paths/path_patterns.h"
#include "runtime/system/volume_map.h"
#include "stores/selection/list_building.h"
#include "stores/selection/selection_state.h"

#include <initializer_list>

namespace {

// Finance, handheld-sync, mail and database data below the program files
// folder; the 32-bit folder's list has no Eudora.
constexpr std::initializer_list<const wchar_t*> kProgramDataFolders = {
    L"\\Intuit\\QuickBooks", L"\\Intuit\\QuickBooks Pro", L"\\Intuit\\Quicken", L"\\Quicken",
    L"\\Palm", L"\\palmOne", L"\\Sony Handheld", L"\\Exchsrvr", L"\\Microsoft\\Exchange Server",
    L"\\Microsoft SQL Server"};

void ListShellFolders(PathSelectionTree& tree, std::initializer_list<const wchar_t*> names)
{
    for (const wchar_t* name : names)
        for (const wxString& path : ExpandShellFolder(name))
            ListPath(tree, path);
}

void ListProgramFolder(PathSelectionTree& tree, int csidl, bool withEudora)
{
    // With no such folder the carve-outs would be built on an empty prefix and name paths
    // unrelated to it.
    const wxString folder = GetShellFolderPath(csidl);
    if (folder.empty())
        return;
    ListPath(tree, folder);
    if (withEudora)
        CarveFolder(tree, folder + L"\\Qualcomm\\Eudora");
    for (const wchar_t* below : kProgramDataFolders)
        CarveFolder(tree, folder + below);
}

} // namespace

PathTreeCache& GetGraylistCache()
{
    // A local static is constructed on the first call, and only once even when several threads
    // arrive together.
    static PathTreeCache cache(CreateGraylistTree);
    return cache;
}

bool IsGraylistedIn(const PathSelectionTree& graylist, const wxString& path)
{
    // These are the states in which a path has a mark of its own. A folder that merely has
    // something listed below it, such as the parent of a listed folder, is not graylisted.
    const int state = graylist.GetPathState(path);
    return state == SelectionState::MarkedChildrenUnmarked || state == SelectionState::MarkedChildrenMixed ||
           state == SelectionState::MarkedWithExceptions || state == SelectionState::FullyMarked;
}

bool IsGraylistedPath(const wxString& path)
{
    const std::shared_ptr<const PathSelectionTree> graylist = GetGraylistCache().Get(false, false);
    return IsGraylistedIn(*graylist, path);
}

std::unique_ptr<PathSelectionTree> CreateGraylistTree()
{
    // Must stand before the building starts and last until it is done, since per-user folders
    // expand for all users only while their hives are loaded.
    ListBuildingScope scope;
    auto tree = std::make_unique<PathSelectionTree>();
    BuildGraylistPaths(*tree);
    return tree;
}

void BuildGraylistPaths(PathSelectionTree& tree)
{
    RefreshVolumeMap();
    ListPath(tree, GetShellFolderPath(CSIDL_COMMON_ADMINTOOLS));
    ListShellFolders(tree, {L"Cookies", L"History", L"Local Settings"});
    for (const wxString& localAppData : ExpandShellFolder(L"Local AppData")) {
        ListPath(tree, localAppData);
        for (const wchar_t* below :
             {L"\\Microsoft\\Outlook", L"\\Microsoft\\Media Player", L"\\Identities", L"\\Microsoft\\Windows Mail"})
            CarveFolder(tree, localAppData + below);
    }
    ListShellFolders(tree, {L"NetHood", L"PrintHood", L"Recent"});
    for (const int csidl : {CSIDL_SYSTEM, CSIDL_WINDOWS, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86})
        ListPath(tree, GetShellFolderPath(csidl));
    // Where both give one folder, the second listing drops the first one's
    // carve-outs, Eudora's among them.
    ListProgramFolder(tree, CSIDL_PROGRAM_FILES, true);
    ListProgramFolder(tree, CSIDL_PROGRAM_FILESX86, false);
}
