// Finding a folder in the shell tree as a user would reach it: from its
// drive under My Computer, each folder on the way expanded.
#pragma once

#include "conf/selection/shell_tree.h"

#include <algorithm>

// The child of item whose path is path; none when it has no such child.
inline wxTreeItemId ChildWithPath(const ShellTree& tree, const wxTreeItemId& item, const wxString& path)
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk(); child = tree.GetNextChild(item, cookie)) {
        if (tree.GetItemPath(child) == path)
            return child;
    }
    return wxTreeItemId();
}

// The child of item whose path is path, item expanded first so that its
// children are read; none when it has no such child.
inline wxTreeItemId ExpandedChildWithPath(ShellTree& tree, const wxTreeItemId& item, const wxString& path)
{
    tree.Expand(item);
    return ChildWithPath(tree, item, path);
}

// The item of path ("D:\docs\sub"), its drive and the folders above it
// expanded; none when a step is not listed.
inline wxTreeItemId ExpandToPath(ShellTree& tree, const wxString& path)
{
    wxTreeItemId item = ChildWithPath(tree, tree.GetRootItem(), path.Left(3));
    size_t end = 3;
    while (item.IsOk() && end < path.length()) {
        tree.Expand(item);
        end = std::min(path.find('\\', end + 1), path.length());
        item = ChildWithPath(tree, item, path.Left(end));
    }
    return item;
}
