// Selection trees: a tree of path components with a mark state on every
// node (states in selection_state.h). One type serves every selection: the
// folders and shadow-copy items of a backup set, the file-system
// selection, the always-excluded list and the graylist.
//
// A path's first component is its root ("C:", "\\server\share",
// "\\?\UNC\server\share", "\\?\C:"); every later one ends at the next
// backslash. Names compare exactly: the tree never folds case. A path the
// tree does not list takes its state from its deepest listed ancestor.
//
// Users: the configuration store (loads and saves sets and the file-system
// selection), the scans, the backup engine's selection, the always-excluded
// list and graylist, and the configuration utility's selection model.
//
// Thread-safety: a tree has no lock. Several threads may read one tree
// that nobody changes (the cached lists are never changed once built);
// a tree that is changed belongs to one thread.
#pragma once

#include "runtime/shares/network_share_set.h"
#include "runtime/text/name_key_set.h"
#include "stores/selection/path_entry.h"
#include "stores/selection/path_selection_node.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_set>

class IShellFolder;

using PathSet = std::unordered_set<wxString>;

// What GetEntries collects; each collects nodes in pre-order, a parent
// before its children, never the root.
enum class PathEntriesMode {
    // Every node but MarkedBelowOnly nodes without listed children.
    All = 0,
    // As All, but the children of a marked node are not visited.
    Top = 1,
    // Only nodes whose state differs from their parent's (MarkedByEveryChild
    // and FullyMarked count as equal, so does an Unmarked under a
    // MarkedBelowOnly), and the children of the root: the form in which
    // selections are saved.
    Changes = 2,
    // Only nodes without listed children.
    Leaves = 3,
};

class PathSelectionTree {
public:
    // An empty tree: root Unmarked.
    PathSelectionTree();
    // An empty tree whose paths name items of a shell folder (a namespace
    // folder; it gets a reference), through which the tree counts a
    // folder's children instead of on disk.
    explicit PathSelectionTree(IShellFolder* folder);
    // The entries of the source (mode All) set in order into a new tree with
    // the source's shell folder; the root's own state is not carried over,
    // the new root starts at 0.
    PathSelectionTree(const PathSelectionTree& source);
    PathSelectionTree& operator=(const PathSelectionTree& source);
    PathSelectionTree(PathSelectionTree&&) noexcept;
    PathSelectionTree& operator=(PathSelectionTree&&) noexcept;
    ~PathSelectionTree();

    // An empty tree with each entry set in list order.
    static PathSelectionTree FromEntries(const PathEntryList& entries);

    // Sets the path's state and drops everything listed below it, derives
    // the states of the nodes above it, then recomputes every list node. An
    // empty path sets the root's state and drops all of its children.
    // Setting 0 where nothing is marked changes nothing. With a child list
    // the node becomes a list node standing for those paths.
    void SetPathState(const wxString& path, int state,
                      std::shared_ptr<const wxArrayString> childList = nullptr);
    // Sets each path to 7.
    void SetPathsState(const wxArrayString& paths);
    // 0 to 8.
    int GetPathState(const wxString& path) const;
    // The node of the path, or none when a component is not listed.
    PathSelectionNode* FindNode(const wxString& path) const;

    // The listed paths with their states; with shares, only the subtrees on
    // those shares (the nodes above a share are walked, not collected).
    PathEntryList GetEntries(const NetworkShareSet* shares, PathEntriesMode mode) const;
    // The leaves from the node of the path down (the node included) in
    // states MarkedChildrenMixed to FullyMarked; empty when the path is not
    // listed.
    PathEntryList GetEntriesBelow(const wxString& path) const;
    // Derives the state of every list node again.
    void RecomputeStates();
    // Drops the path's node with everything below it and derives the states
    // of the nodes above it again; nothing when the path is not listed.
    void RemovePath(const wxString& path);

    // Drops every node below the root, which keeps its state (unselected
    // when only something below was selected); the shell folder stays.
    void Clear();
    // Null for a tree of disk paths.
    IShellFolder* GetShellFolder() const { return shellFolder.get(); }
    // The new folder gets a reference; the nodes stay as they are.
    void SetShellFolder(IShellFolder* folder);

    const PathSelectionNode& Root() const { return *root; }

private:
    void InsertPath(const wxString& path, int state, std::shared_ptr<const wxArrayString> childList);
    // The node's state from its own and its children's (a list node's: the
    // states this tree gives the paths of its list).
    int DeriveState(PathSelectionNode& node) const;

    std::unique_ptr<PathSelectionNode> root;
    // Full paths of the list nodes.
    PathSet listNodes;
    // Copies of the tree share the reference.
    std::shared_ptr<IShellFolder> shellFolder;
};

// The position of the backslash that ends the path's root component, or
// wxString::npos when the whole text is one component.
size_t FindRootSeparator(const wxString& path);

// Adds the path to selected when the tree marks it (IsMarkedState);
// false once the calling thread is asked to stop.
bool SelectPathInTree(const wxString& path, const PathSelectionTree& tree, NameKeySet& selected);
// SelectPathInTree for each path; ends early when the calling thread is
// asked to stop.
void SelectPathsInTree(const wxArrayString& paths, const PathSelectionTree& tree, NameKeySet& selected);
