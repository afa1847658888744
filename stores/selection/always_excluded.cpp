/*
 * Builds a selection tree of the paths that backups leave out and answers whether a path is
 * excluded, wholly or with something below it left in. The listing helpers fill the tree from
 * volume roots, registry values, shell folders and the Windows folder, and the build ends by
 * unmarking the watched paths kept in the scan cache. Lookups share one process-wide tree through
 * a cache and turn a path's state into an answer with two small state tests. Reparse points that
 * are not volumes are judged beside the tree, since no listing needs to name them.
 */
#include "stores/selection/always_excluded.h"

#include "platform/environment/folder_paths.h"
#include "platform/files/files.h"
#include "platform/registry/reg_key.h"
#include "runtime/folders/data_files.h"
#include "runtime/paths/named_folders.h"
#include "runtime/paths/path_patterns.h"
#include "runtime/security/paging_files.h"
#include "runtime/settings/option_keys.h"
#include "runtime/system/volume_map.h"
#include "runtime/temp/temp_files.h"
#include "stores/scan/scan_cache.h"
#include "stores/selection/graylist.h"
#include "stores/selection/list_building.h"
#include "stores/selection/selection_state.h"

namespace {

bool IsExcludedState(int state)
{
    return state == SelectionState::MarkedChildrenMixed || state == SelectionState::MarkedWithExceptions ||
           state == SelectionState::FullyMarked;
}

// Overlaps the excluded test on purpose: MarkedChildrenMixed and MarkedWithExceptions pass both,
// MarkedChildrenUnmarked passes only this one. FullyMarked is therefore the one state that is
// excluded and not partly so.
bool IsPartlyExcludedState(int state)
{
    return state == SelectionState::MarkedChildrenUnmarked || state == SelectionState::MarkedChildrenMixed ||
           state == SelectionState::MarkedWithExceptions;
}

// Excluded with nothing below left in, by the list's state or as a reparse
// point (looked at only when the attributes show one).
bool IsFullyExcludedEntry(int state, const wxString& path, DWORD attributes)
{
    // Comes before the reparse point test, so that an exception below the path keeps even a
    // reparse point from counting as fully excluded.
    if (IsPartlyExcludedState(state))
        return false;
    // INVALID_FILE_ATTRIBUTES has every bit set, so a path whose attributes could not be read also
    // goes on to the check by path.
    return IsExcludedState(state) || ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsNonVolumeReparsePoint(path));
}

// A value of a machine key, environment references expanded; empty when
// the key or value cannot be read.
wxString ReadMachineValue(const wxString& key, const wxString& name)
{
    wxRegKey reg(key);
    wxString value;
    if (!reg.Open(wxRegKey::Read) || !reg.QueryValue(name, value))
        return wxString();
    return value;
}

// A temporary folder is listed unless it is a whole volume or share: a
// TEMP of "C:\" must not take every file of the drive out of the backup.
void ListTemporaryFolder(PathSelectionTree& tree, const wxString& path)
{
    const size_t separator = FindRootSeparator(path);
    // With the root separator at index 2, "C:\" has length 3 and is turned away (3 >= 3), while
    // "C:\Temp" with length 7 is listed.
    if (separator == wxString::npos || separator + 1 >= path.length())
        return;
    ListPath(tree, path);
}

void ListVolumeFolders(PathSelectionTree& tree)
{
    // Root and name are joined without a separator, so the roots have to end in a backslash.
    for (const wxString& root : GetVolumeRoots())
        for (const wchar_t* name : {L"System Volume Information", L"RECYCLER", L"$Recycle.Bin", L"$RECYCLE.BIN",
                                    L"MSOCache", L"Config.msi", L"hiberfil.sys"})
            ListPath(tree, root + name);
}

void ListPrefetchFolder(PathSelectionTree& tree, const wxString& windows)
{
    const wxString prefetch = ReadMachineValue(
        L"HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Memory Management\\PrefetchParameters",
        L"RootDirPath");
    // Without the value the Windows folder itself must not be listed.
    if (!prefetch.empty())
        ListPath(tree, windows + prefetch);
}

void ListWindowsFolders(PathSelectionTree& tree, const wxString& windows)
{
    ListPath(tree, windows + L"Temp");
    ListPath(tree, windows + L"assembly");
    WIN32_FIND_DATAW entry;
    // The search yields bare names of files and folders alike, so the Windows folder is put in
    // front of each again. The first match is already in entry when the search opens, hence the do
    // loop; with no match there is no handle to close.
    const HANDLE search = FindFirstFileW((windows + L"$*").wc_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
        ListPath(tree, windows + entry.cFileName);
    while (FindNextFileW(search, &entry));
    FindClose(search);
}

void ListTemporaryFolders(PathSelectionTree& tree)
{
    for (const wchar_t* variable : {L"%TEMP%", L"%TMP%"})
        for (const wxString& path : ExpandLocalPaths(variable))
            ListTemporaryFolder(tree, path);
    ListTemporaryFolder(tree, GetTempDirectory());
    ListTemporaryFolder(tree, GetTempDirSetting());
}

void ListCaches(PathSelectionTree& tree)
{
    ListPath(tree, GetShellFolderPath(CSIDL_BITBUCKET));
    for (const wchar_t* name : {L"CD Burning", L"Cache"})
        for (const wxString& path : ExpandShellFolder(name))
            ListPath(tree, path);
    ListPath(tree, ReadMachineValue(L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                                    L"ActiveXCache"));
    ListPath(tree, ReadMachineValue(L"HKLM\\Software\\Microsoft\\SchedulingAgent", L"TasksFolder"));
    const wxString recordings = ReadMachineValue(
        L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Service\\Recording", L"RecordPath");
    // Without this test a missing value would list "\TempRec", a path on no particular drive.
    if (!recordings.empty())
        ListPath(tree, recordings + L"\\TempRec");
}

void ListSearchIndexes(PathSelectionTree& tree)
{
    // Unlike the cache folders, an index is listed only when its folder exists at the time of the
    // build.
    for (const wxString& localAppData : ExpandShellFolder(L"Local AppData"))
        for (const wchar_t* below : {L"\\Google\\Google Desktop Search", L"\\X1 Desktop Search",
                                     L"\\Yahoo! Desktop Search", L"\\Copernic\\DesktopSearch",
                                     L"\\Copernic\\DesktopSearch2"})
            if (FolderExists(localAppData + below))
                ListPath(tree, localAppData + below);
    const wxString commonData = GetSpecialFolderPath(L"common application data");
    if (!commonData.empty() && FolderExists(commonData + L"\\Microsoft\\Search"))
        ListPath(tree, commonData + L"\\Microsoft\\Search");
}

} // namespace

PathTreeCache& GetAlwaysExcludedCache()
{
    // Made on the first call, and only once even if several threads arrive together; the cache is
    // handed the build function.
    static PathTreeCache cache(BuildAlwaysExcludedPaths);
    return cache;
}

bool IsAlwaysExcludedPath(const wxString& path)
{
    return IsAlwaysExcludedPath(path, GetFileAttributesW(path.wc_str()));
}

bool IsAlwaysExcludedPath(const wxString& path, DWORD attributes)
{
    // Decided before the list is fetched, so a reparse point is excluded here whatever its state,
    // even one with exceptions below it.
    if (IsNonVolumeReparsePoint(path, attributes))
        return true;
    // Holding the shared pointer keeps this tree alive through the lookup, even if the cache takes
    // up a rebuilt one meanwhile.
    const std::shared_ptr<const PathSelectionTree> list = GetAlwaysExcludedCache().Get(false, false);
    return IsExcludedState(list->GetPathState(path));
}

bool IsPartlyAlwaysExcludedPath(const wxString& path)
{
    const std::shared_ptr<const PathSelectionTree> list = GetAlwaysExcludedCache().Get(false, false);
    return IsPartlyExcludedState(list->GetPathState(path));
}

bool IsFullyAlwaysExcludedEntry(const wxString& path, DWORD attributes)
{
    return IsFullyExcludedEntry(GetAlwaysExcludedCache().Get(false, false)->GetPathState(path), path, attributes);
}

// The object keeps one tree for its whole life, so uniform and the entry states come from the same
// list even across a rebuild.
AlwaysExcludedEntries::AlwaysExcludedEntries(const wxString& folder) : list(GetAlwaysExcludedCache().Get(false, false))
{
    // An unlisted path takes its state from its deepest listed ancestor.
    const PathSelectionNode* node = list->FindNode(folder);
    uniform = !node || node->children.empty();
}

bool AlwaysExcludedEntries::IsFullyExcluded(const wxString& entry, DWORD attributes)
{
    // In a uniform folder of 10000 entries the tree is searched for the first one only. The kept
    // state belongs to the constructor's folder, so entries of another folder would get a wrong
    // answer. The reparse point test still runs for each entry that is not decided by its state.
    if (!entryState || !uniform)
        entryState = list->GetPathState(entry);
    return IsFullyExcludedEntry(*entryState, entry, attributes);
}

bool IsFullyAlwaysExcludedIn(const PathSelectionTree& list, const wxString& path)
{
    const int state = list.GetPathState(path);
    // A reparse point in state Unmarked gives true, as does FullyMarked; MarkedWithExceptions
    // gives false, because the partial test overrules both other conditions.
    return (IsNonVolumeReparsePoint(path) || IsExcludedState(state)) && !IsPartlyExcludedState(state);
}

int AddPathAsExcluded(PathSelectionTree& tree, const wxString& path)
{
    tree.SetPathState(path, SelectionState::FullyMarked);
    return 1;
}

// The order matters at the end: watched paths are unmarked after every listing has run, so that
// they stand as exceptions on the finished marks.
std::unique_ptr<PathSelectionTree> BuildAlwaysExcludedPaths()
{
    // Child counts leave this list out inside graylisted folders, which
    // they can tell only from a graylist that exists: without it a folder
    // chosen there counted as its parent's only child.
    GetGraylistCache().Get(false, false);
    // Has to live until the return, since the listings below depend on what it sets up for the
    // build.
    ListBuildingScope scope;
    auto tree = std::make_unique<PathSelectionTree>();
    RefreshVolumeMap();
    if (!GetGraylist())
        BuildGraylistPaths(*tree);

    wchar_t windowsBuffer[MAX_PATH + 1] = {};
    wxString windows(windowsBuffer, GetWindowsDirectoryW(windowsBuffer, MAX_PATH));
    // The helpers append names directly: "C:\Windows" becomes "C:\Windows\", and adding "Temp"
    // then gives "C:\Windows\Temp" rather than "C:\WindowsTemp".
    if (!windows.EndsWith(L"\\"))
        windows += L"\\";

    ListVolumeFolders(*tree);
    EnumPagingFiles([&tree](const wxString& path) { return AddPathAsExcluded(*tree, path); });
    ListPrefetchFolder(*tree, windows);
    ListTemporaryFolders(*tree);
    ListWindowsFolders(*tree, windows);
    ListPath(*tree, GetDataFolder());
    ListPath(*tree, GetConfigFolder());
    ListCaches(*tree);
    ListSearchIndexes(*tree);

    // Files the shadow-copy code watches are never excluded.
    for (const wxString& path : ScanCache().GetVssWatchedPaths())
        if (!path.empty())
            tree->SetPathState(path, SelectionState::Unmarked);
    return tree;
}
