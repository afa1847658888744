// One node of a PathSelectionTree: a path component with its mark state,
// its listed children and the number of children its folder has on disk.
//
// Thread-safety: owned by its tree; see path_selection_tree.h.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>

class IShellFolder;

// Child names hash and compare as their text, so that a lookup may pass a
// view into a whole path rather than a copy of the component.
struct PathNameHash {
    using is_transparent = void;
    size_t operator()(std::wstring_view name) const { return std::hash<std::wstring_view>()(name); }
    size_t operator()(const wxString& name) const { return (*this)(std::wstring_view(name.ToStdWstring())); }
};

struct PathNameEqual {
    using is_transparent = void;
    bool operator()(std::wstring_view left, std::wstring_view right) const { return left == right; }
    bool operator()(const wxString& left, std::wstring_view right) const { return left.ToStdWstring() == right; }
    bool operator()(std::wstring_view left, const wxString& right) const { return left == right.ToStdWstring(); }
    bool operator()(const wxString& left, const wxString& right) const { return left == right; }
};

class PathSelectionNode {
public:
    // A child of parent (or the root, without one) named name.
    PathSelectionNode(const PathSelectionNode* parent, const wxString& name, int state);
    PathSelectionNode(const PathSelectionNode&) = delete;
    PathSelectionNode& operator=(const PathSelectionNode&) = delete;

    // The listed child of that name, or none. Names compare exactly.
    PathSelectionNode* FindChild(std::wstring_view childName) const;
    PathSelectionNode* FindChild(const wxString& childName) const
    {
        return FindChild(std::wstring_view(childName.ToStdWstring()));
    }
    // Adds a child that inherits this node's folders-only flag.
    PathSelectionNode& AddChild(const wxString& childName, int childState);

    // The number of entries of the node's folder (a list node: its list's
    // length), taken on first need and kept for the life of the node; with
    // a shell folder, of the item the node's path names in it.
    int GetChildCount(IShellFolder* folder = nullptr);
    // A list node stands for the paths of its list rather than for a folder.
    bool IsListNode() const { return childList != nullptr; }

    std::unordered_map<wxString, std::unique_ptr<PathSelectionNode>, PathNameHash, PathNameEqual> children;
    wxString name;
    // The parent's path, a backslash unless that path is empty or ends in
    // one, then the name; empty for the root.
    wxString path;
    int state;
    // Only sub-folders count as children.
    bool foldersOnly = false;
    // -1 until first needed.
    int childCount = -1;
    // Set only on a list node: the full paths that stand for its children.
    std::shared_ptr<const wxArrayString> childList;
};

// The number of entries of a folder on disk, hidden ones included (only
// sub-folders when foldersOnly), leaving out entries that the
// always-excluded list excludes fully, when that list has been built and the
// folder is not graylisted. Logging is suppressed meanwhile; an empty path
// counts 0. stopAtFirst: 1 at the first entry counted; with foldersOnly
// the folder's link count answers where it can (FolderHasSubfolder), and a
// link to a folder never counts.
int CountFolderChildren(const wxString& folder, bool foldersOnly, bool stopAtFirst = false);
