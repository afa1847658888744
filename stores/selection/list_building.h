// What building the always-excluded list and the graylist share: the
// conditions they build under and the two ways they mark a path.
//
// Thread-safety: every function is safe from any thread; a tree being
// built belongs to the building thread.
#pragma once

#include "stores/selection/path_selection_tree.h"

#include <wx/string.h>

// For its lifetime: the calling thread's logging suppressed and every user
// profile's registry hive loaded, so per-user folders of all users expand.
class ListBuildingScope {
public:
    ListBuildingScope();
    ~ListBuildingScope();
    ListBuildingScope(const ListBuildingScope&) = delete;
    ListBuildingScope& operator=(const ListBuildingScope&) = delete;
};

// Lists the path (state 7); an empty path adds nothing.
void ListPath(PathSelectionTree& tree, const wxString& path);
// Carves the folder out (state 0) when it exists.
void CarveFolder(PathSelectionTree& tree, const wxString& folder);
// True for an existing folder.
bool FolderExists(const wxString& path);
// The shell's folder of a CSIDL; empty when the shell gives none.
wxString GetShellFolderPath(int csidl);
