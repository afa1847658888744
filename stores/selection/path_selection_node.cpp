/*
 * Holds one path component with its listed children and counts what its folder has on disk. The
 * tree compares that count with the number of listed children to tell a partly listed folder from
 * a fully listed one. Counting consults the always-excluded list, so entries that can never be
 * selected do not make a folder look incomplete.
 */
#include "stores/selection/path_selection_node.h"

#include "platform/files/files.h"
#include "platform/files/subfolders.h"
#include "runtime/log/log.h"
#include "stores/selection/always_excluded.h"
#include "stores/selection/graylist.h"
#include "stores/selection/selection_state.h"
#include "stores/selection/shell_folder_children.h"

namespace {

wxString ChildPath(const wxString& parentPath, const wxString& name)
{
    // The root's path is empty, so its child C: gets the path C: without a leading backslash.
    if (parentPath.empty() || parentPath.EndsWith(L"\\"))
        return parentPath + name;
    return parentPath + L"\\" + name;
}

} // namespace

PathSelectionNode::PathSelectionNode(const PathSelectionNode* parent, const wxString& name, int state)
    : name(name), path(parent ? ChildPath(parent->path, name) : wxString()), state(state),
      foldersOnly(parent ? parent->foldersOnly : false)
{
}

PathSelectionNode* PathSelectionNode::FindChild(std::wstring_view childName) const
{
    const auto found = children.find(childName);
    return found == children.end() ? nullptr : found->second.get();
}

PathSelectionNode& PathSelectionNode::AddChild(const wxString& childName, int childState)
{
    // A child of the same name is replaced together with all below it, so look for it with
    // FindChild first. The returned reference stays valid while the child is in the map, as
    // rehashing does not move the node.
    auto& slot = children[childName];
    slot = std::make_unique<PathSelectionNode>(this, childName, childState);
    return *slot;
}

int PathSelectionNode::GetChildCount(IShellFolder* folder)
{
    if (childList)
        return static_cast<int>(childList->size());
    // Zero is a real count and is kept; only a negative value asks the disk or the shell.
    if (childCount < 0)
        childCount = folder ? CountShellFolderChildren(foldersOnly, folder, path, false)
                            : CountFolderChildren(path, foldersOnly);
    return childCount;
}

int CountFolderChildren(const wxString& folder, bool foldersOnly, bool stopAtFirst)
{
    ScopedLogSuppression quiet;
    if (folder.empty())
        return 0;
    // Only lists that exist already are asked: counting must not build them.
    std::shared_ptr<const PathSelectionTree> excluded = GetAlwaysExcludedCache().Get(false, true);
    if (excluded) {
        const std::shared_ptr<const PathSelectionTree> graylist = GetGraylistCache().Get(false, true);
        if (graylist && IsGraylistedIn(*graylist, folder))
            excluded.reset();
    }
    if (foldersOnly && stopAtFirst) {
        // The folder's own link count answers unless the list names
        // something inside it; below a folder it excludes as a whole
        // nothing counts.
        const PathSelectionNode* node = excluded ? excluded->FindNode(folder) : nullptr;
        if (!node || node->children.empty()) {
            if (excluded && excluded->GetPathState(folder) == SelectionState::FullyMarked)
                return 0;
            return FolderHasSubfolder(folder.ToStdWstring()) ? 1 : 0;
        }
    }
    const wxString prefix = folder.EndsWith(L"\\") ? folder : folder + L"\\";
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((prefix + L"*").wc_str(), &entry);
    // A folder that is missing or cannot be read counts as empty.
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do {
        const wxString name(entry.cFileName);
        if (name == L"." || name == L"..")
            continue;
        if (foldersOnly && !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        if (excluded && IsFullyAlwaysExcludedIn(*excluded, prefix + name))
            continue;
        ++count;
    } while (!(stopAtFirst && count > 0) && FindNextFileW(search, &entry));
    // With stopAtFirst the loop ends at the first counted entry without fetching another, so the
    // result is 0 or 1.
    FindClose(search);
    return count;
}
