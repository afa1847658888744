// The graylist: places that hold mostly system and program files (the
// Windows and system folders, program folders, per-user caches and
// history) with the user data inside them carved out (mail stores, finance
// and handheld-sync data). A selection tree in which 7 marks a listed path
// and 0 a carved-out folder.
//
// Users: the always-excluded list takes the graylist in while the option
// "graylist" is off; the configuration utility's selection view and the
// child count of selection trees ask it directly.
//
// Thread-safety: as always_excluded.h; the process's graylist is built at
// most once and never rebuilt.
#pragma once

#include "stores/selection/path_selection_tree.h"
#include "stores/selection/path_tree_cache.h"

#include <wx/string.h>

#include <memory>

// The process's graylist.
PathTreeCache& GetGraylistCache();

// True when the graylist marks the path (states 1, 3, 5, 7). Builds the
// list when needed.
bool IsGraylistedPath(const wxString& path);

// The same test on a given graylist.
bool IsGraylistedIn(const PathSelectionTree& graylist, const wxString& path);

// A new graylist, with logging suppressed and every user hive loaded.
std::unique_ptr<PathSelectionTree> CreateGraylistTree();
// Adds the graylist's paths and carve-outs to tree.
void BuildGraylistPaths(PathSelectionTree& tree);
