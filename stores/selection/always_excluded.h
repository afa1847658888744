// The always-excluded list: files and folders never backed up whatever the
// sets say: system folders of every volume, hibernation and paging files,
// temporary folders and caches, the service's own Config and Data folders,
// desktop-search indexes and, while the option "graylist" is off, the
// graylist. It is a selection tree in which 7 marks a listed path and 0 an
// exception below it (a path the shadow-copy code watches).
//
// Users: the scans, the backup engine's selection (which rebuilds the list
// at the start of every run), BackupSet::IncludesFile and the child count
// of every selection tree.
//
// Thread-safety: lookups may run on any thread; the list is built once and
// then only read (see path_tree_cache.h). Building suppresses logging and
// loads every user's registry hive for its duration.
#pragma once

#include "platform/base/win_types.h"
#include "stores/selection/path_selection_tree.h"
#include "stores/selection/path_tree_cache.h"

#include <wx/string.h>

#include <memory>
#include <optional>

// The process's always-excluded list.
PathTreeCache& GetAlwaysExcludedCache();

// True for a reparse point that is no volume root or mount folder, and for
// a path the list excludes (states 3, 5, 7). Builds the list when needed.
bool IsAlwaysExcludedPath(const wxString& path);
// The same with the path's attributes at hand (INVALID_FILE_ATTRIBUTES when
// they could not be read).
bool IsAlwaysExcludedPath(const wxString& path, DWORD attributes);
// True when the list excludes the path with something below it not
// excluded (states 1, 3, 5): a walk enters such a folder.
bool IsPartlyAlwaysExcludedPath(const wxString& path);
// Excluded with nothing below it left in: a walk skips it.
inline bool IsFullyAlwaysExcludedPath(const wxString& path)
{
    return IsAlwaysExcludedPath(path) && !IsPartlyAlwaysExcludedPath(path);
}

// IsFullyAlwaysExcludedPath for a path whose attributes are known (from
// its stat or a folder listing): the disk is looked at again only for a
// reparse point.
bool IsFullyAlwaysExcludedEntry(const wxString& path, DWORD attributes);

// IsFullyAlwaysExcludedEntry for the entries of one folder listing: the
// list is walked once for them all unless it lists something inside the
// folder. Builds the list when needed.
class AlwaysExcludedEntries {
public:
    explicit AlwaysExcludedEntries(const wxString& folder);
    // REQUIRES: entry lies directly in the folder.
    bool IsFullyExcluded(const wxString& entry, DWORD attributes);

private:
    std::shared_ptr<const PathSelectionTree> list;
    // Whether every entry takes the same state (the list lists nothing
    // inside the folder), and that state once known.
    bool uniform;
    std::optional<int> entryState;
};

// The full-exclusion test on a given list (the process's list is not
// consulted or built): the walks and child counts skip such a path.
bool IsFullyAlwaysExcludedIn(const PathSelectionTree& list, const wxString& path);

// A new list built from the machine as it is now.
std::unique_ptr<PathSelectionTree> BuildAlwaysExcludedPaths();

// Sets the path to 7; answers 1 (go on) as the paging-file enumeration
// expects.
int AddPathAsExcluded(PathSelectionTree& tree, const wxString& path);
