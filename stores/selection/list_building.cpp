/*
 * Prepares the thread and the user hives for building a path list, and marks or carves out single
 * paths in the tree.
 */
#include "stores/selection/list_building.h"

#include "platform/environment/folder_paths.h"
#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/paths/user_hives.h"
#include "stores/selection/selection_state.h"

ListBuildingScope::ListBuildingScope()
{
    SuppressThreadLogging();
    LoadUserRegistryHives();
}

ListBuildingScope::~ListBuildingScope()
{
    // Undone in reverse order, so logging stays suppressed while the hives are unloaded.
    UnloadUserRegistryHives();
    ResumeThreadLogging();
}

void ListPath(PathSelectionTree& tree, const wxString& path)
{
    // SetPathState takes an empty path for the root and would drop the whole tree.
    if (!path.empty())
        tree.SetPathState(path, SelectionState::FullyMarked);
}

void CarveFolder(PathSelectionTree& tree, const wxString& folder)
{
    if (FolderExists(folder))
        tree.SetPathState(folder, SelectionState::Unmarked);
}

bool FolderExists(const wxString& path)
{
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a folder.
    const DWORD attributes = GetFileAttributesW(path.wc_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

wxString GetShellFolderPath(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return wxString();
    return wxString(path);
}
