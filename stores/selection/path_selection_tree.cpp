/*
 * Stores marks for whole folder trees while keeping nodes only for the paths that were set and
 * those above them. InsertPath and RemovePath walk down one component at a time, then derive the
 * states of the walked nodes again from the bottom up. A path without a node takes its answer from
 * its deepest listed ancestor. Each walk uses FindRootSeparator for its first step alone, or a
 * network path would be looked up under another key than it was stored. List nodes depend on paths
 * elsewhere in the tree, so SetPathState refreshes them separately.
 */
#include "stores/selection/path_selection_tree.h"

#include "platform/shell/shell_folder.h"
#include "runtime/threads/stop_utils.h"
#include "stores/selection/selection_state.h"

#include <optional>
#include <string_view>

namespace {

// The state of a path the tree does not list, from its deepest listed
// ancestor's.
int InheritedState(int ancestorState)
{
    using namespace SelectionState;
    // Exceptions to a mark have nodes of their own, so a path without one is no exception and
    // counts as fully marked. If C:\a is MarkedWithExceptions because of C:\a\b, then C:\a\c
    // answers FullyMarked. States not named here pass down unchanged.
    switch (ancestorState) {
    case Unmarked:
    case MarkedBelowOnly:
        return UnmarkedByAncestor;
    case MarkedChildrenUnmarked:
    case MarkedChildrenMixed:
    case MarkedWithExceptions:
        return FullyMarked;
    default:
        return ancestorState;
    }
}

// One component split off the front of rest; the root component when
// atRoot. rest keeps what follows the separating backslash.
wxString SplitComponent(wxString& rest, bool atRoot)
{
    const size_t separator = atRoot ? FindRootSeparator(rest) : rest.find(L'\\');
    if (separator == wxString::npos) {
        wxString whole;
        whole.swap(rest);
        return whole;
    }
    wxString component = rest.substr(0, separator);
    rest.erase(0, separator + 1);
    return component;
}

// Saving selections: a node worth writing differs from its parent, where
// MarkedByEveryChild and FullyMarked mean the same and an Unmarked under a
// MarkedBelowOnly adds nothing.
bool SameAsParent(int parentState, int state)
{
    using namespace SelectionState;
    const auto full = [](int s) { return s == MarkedByEveryChild || s == FullyMarked; };
    return parentState == state || (full(parentState) && full(state)) ||
           (parentState == MarkedBelowOnly && state == Unmarked);
}

// Walks the nodes depth first and appends a parent before its children. Replaying the entries
// relies on that order, because setting a path drops whatever was set below it.
struct EntryWalk {
    PathEntriesMode mode;
    // States to collect as bits; none collects every state.
    std::optional<int> mask;
    PathEntryList& entries;

    void Visit(const PathSelectionNode& node, const PathSelectionNode* parent, bool parentIsRoot,
               const NetworkShareSet* shares)
    {
        // MarkedBelowOnly merely points to something marked further down, so without children it
        // says nothing worth collecting.
        bool collect = !node.path.empty() && (!mask || (node.state & *mask) != 0) &&
                       !(node.state == SelectionState::MarkedBelowOnly && node.children.empty());
        // A node directly below the root is not compared with it, so its state is written even
        // where the two agree.
        if (mode == PathEntriesMode::Changes)
            collect = collect && (parentIsRoot || !parent || !SameAsParent(parent->state, node.state));
        if (mode == PathEntriesMode::Leaves)
            collect = collect && node.children.empty();
        if (shares) {
            // Above a share only the way down is walked; nothing is collected.
            if (IsOnNetworkShare(*shares, node.path))
                shares = nullptr;
            else
                collect = false;
        }
        if (collect)
            entries.push_back({node.path, node.state});
        // Marks nested under a marked node do not appear in Top mode, while unmarked nodes on the
        // way to it still can.
        if (mode == PathEntriesMode::Top && IsMarkedState(node.state))
            return;
        VisitChildren(node, false, shares);
    }

    void VisitChildren(const PathSelectionNode& node, bool isRoot, const NetworkShareSet* shares)
    {
        for (const auto& [name, child] : node.children) {
            // Branches that neither lie on a share nor lead to one are cut off here. Below a share
            // Visit passes null, so nothing there is filtered any more.
            if (shares && !IsOnNetworkShare(*shares, child->path) && !HasNetworkShareBelow(child->path, *shares))
                continue;
            Visit(*child, &node, isRoot, shares);
        }
    }
};

} // namespace

size_t FindRootSeparator(const wxString& path)
{
    if (path.StartsWith(L"\\\\?\\")) {
        const size_t afterMark = 4;
        if (path.Mid(afterMark, 4).CmpNoCase(L"UNC\\") == 0) {
            const size_t server = path.find(L'\\', afterMark + 4);
            return server == wxString::npos ? wxString::npos : path.find(L'\\', server + 1);
        }
        return path.find(L'\\', afterMark);
    }
    if (path.StartsWith(L"\\\\")) {
        const size_t server = path.find(L'\\', 2);
        return server == wxString::npos ? wxString::npos : path.find(L'\\', server + 1);
    }
    return path.find(L'\\');
}

PathSelectionTree::PathSelectionTree()
    : root(std::make_unique<PathSelectionNode>(nullptr, wxString(), SelectionState::Unmarked))
{
}

PathSelectionTree::PathSelectionTree(IShellFolder* folder) : PathSelectionTree()
{
    SetShellFolder(folder);
}

PathSelectionTree::PathSelectionTree(const PathSelectionTree& source) : PathSelectionTree()
{
    // Flag and shell folder must be in place before the entries are replayed: new children take
    // the flag from their parent, and the child counts taken during the replay depend on both.
    root->foldersOnly = source.root->foldersOnly;
    shellFolder = source.shellFolder;
    for (const PathEntry& entry : source.GetEntries(nullptr, PathEntriesMode::All))
        SetPathState(entry.path, entry.state);
}

PathSelectionTree& PathSelectionTree::operator=(const PathSelectionTree& source)
{
    if (this != &source) {
        // The copy is finished before it is moved in, so an exception while copying leaves this
        // tree as it was.
        PathSelectionTree copy(source);
        *this = std::move(copy);
    }
    return *this;
}

PathSelectionTree::PathSelectionTree(PathSelectionTree&&) noexcept = default;
PathSelectionTree& PathSelectionTree::operator=(PathSelectionTree&&) noexcept = default;
PathSelectionTree::~PathSelectionTree() = default;

void PathSelectionTree::Clear()
{
    // A root unselected but for something below has nothing below now.
    const int state = root->state == SelectionState::MarkedBelowOnly ? SelectionState::Unmarked : root->state;
    // A fresh root also forgets the child count, while the folders-only flag and the shell folder
    // stay.
    auto cleared = std::make_unique<PathSelectionNode>(nullptr, wxString(), state);
    cleared->foldersOnly = root->foldersOnly;
    root = std::move(cleared);
    listNodes.clear();
}

void PathSelectionTree::SetShellFolder(IShellFolder* folder)
{
    // The new reference is taken before the old one is released, so passing the folder already
    // held cannot destroy it in between. The deleter runs for a null pointer too, hence its test.
    if (folder)
        folder->AddRef();
    shellFolder.reset(folder, [](IShellFolder* held) {
        if (held)
            held->Release();
    });
}

PathSelectionTree PathSelectionTree::FromEntries(const PathEntryList& entries)
{
    PathSelectionTree tree;
    // A later entry for a parent would drop the children set before it, so entries must name
    // parents first.
    for (const PathEntry& entry : entries)
        tree.SetPathState(entry.path, entry.state);
    return tree;
}

void PathSelectionTree::SetPathState(const wxString& path, int state, std::shared_ptr<const wxArrayString> childList)
{
    // An empty path stands for the root: the state is taken as given, everything below is dropped
    // and childList is ignored.
    if (path.empty()) {
        root->state = state;
        root->children.clear();
    } else {
        InsertPath(path, state, std::move(childList));
    }
    RecomputeStates();
}

void PathSelectionTree::SetPathsState(const wxArrayString& paths)
{
    // List nodes elsewhere in the tree keep their states until the next RecomputeStates.
    for (const wxString& path : paths)
        InsertPath(path, SelectionState::FullyMarked, nullptr);
}

void PathSelectionTree::InsertPath(const wxString& path, int state, std::shared_ptr<const wxArrayString> childList)
{
    // The nodes from the root down to the parent of the set node, whose
    // states are derived again afterwards, deepest first.
    std::vector<PathSelectionNode*> above;
    PathSelectionNode* node = root.get();
    wxString rest = path;
    bool atRoot = true;
    for (;;) {
        const wxString name = SplitComponent(rest, atRoot);
        atRoot = false;
        PathSelectionNode* child = node->FindChild(name);
        // An unlisted path below an Unmarked node is unmarked already, so there is nothing to
        // store. No node has been added by then, because nodes added on the way copy a parent that
        // is not Unmarked, so no state needs deriving.
        if (!child && node->state == SelectionState::Unmarked && state == SelectionState::Unmarked && !childList)
            return;
        above.push_back(node);
        if (!rest.empty()) {
            // Intermediate nodes start with their parent's mark.
            node = child ? child : &node->AddChild(name, node->state);
            continue;
        }
        if (child) {
            // The new state covers the whole folder, so whatever was listed below it goes.
            child->state = state;
            child->children.clear();
        } else {
            child = &node->AddChild(name, state);
        }
        if (childList) {
            child->childList = std::move(childList);
            // The path is kept rather than a pointer, because a later call may remove or replace
            // the node.
            listNodes.insert(child->path);
        }
        break;
    }
    // Deepest first, because DeriveState reads the children's states, which must be final by then.
    // The set node itself keeps the state it was given.
    for (auto it = above.rbegin(); it != above.rend(); ++it)
        (*it)->state = DeriveState(**it);
}

int PathSelectionTree::DeriveState(PathSelectionNode& node) const
{
    using namespace SelectionState;
    // Compares the listed children with the number the folder really has. While some are not
    // listed, the node's own mark still speaks for those; once all are listed, their states
    // decide. With nothing listed and nothing in the folder there is no child to judge by and the
    // state stays.
    const int listed = node.IsListNode() ? static_cast<int>(node.childList->size())
                                         : static_cast<int>(node.children.size());
    const int count = node.GetChildCount(shellFolder.get());
    if (listed == 0 && count == 0)
        return node.state;
    bool unmarked = false; // some child Unmarked, MarkedChildrenUnmarked or UnmarkedByAncestor
    bool partly = false;   // some child MarkedBelowOnly to MarkedWithExceptions
    bool marked = false;   // some child MarkedBelowOnly to FullyMarked
    const auto look = [&](int childState) {
        unmarked = unmarked || childState == Unmarked || childState == MarkedChildrenUnmarked ||
                   childState == UnmarkedByAncestor;
        partly = partly || (childState >= MarkedBelowOnly && childState <= MarkedWithExceptions);
        marked = marked || (childState >= MarkedBelowOnly && childState <= FullyMarked);
        // Nothing seen later can change the outcome.
        return partly || (unmarked && marked);
    };
    if (node.IsListNode()) {
        // These paths may lie anywhere in the tree, so their states are looked up from the root
        // rather than read from child nodes.
        for (const wxString& childPath : *node.childList)
            if (look(GetPathState(childPath)))
                break;
    } else {
        for (const auto& [name, child] : node.children)
            if (look(child->state))
                break;
    }
    const int own = node.state;
    if (own >= Count)
        return Unmarked;
    // True also when no child was looked at, so a FullyMarked folder with nothing listed stays
    // FullyMarked.
    const bool whole = !unmarked && !partly;
    if (listed < count) {
        // Take a FullyMarked folder of five entries with one listed. If that one is Unmarked, the
        // folder becomes MarkedWithExceptions; once it is marked again, whole holds and the folder
        // returns to FullyMarked. An Unmarked folder gets at most MarkedBelowOnly, since its
        // unlisted entries are not selected.
        switch (own) {
        case MarkedChildrenUnmarked:
        case MarkedChildrenMixed:
            return whole ? FullyMarked : marked ? MarkedChildrenMixed : MarkedWithExceptions;
        case MarkedByChildrenPartly:
        case MarkedByEveryChild:
            return whole ? MarkedByEveryChild : MarkedByChildrenPartly;
        case MarkedWithExceptions:
        case FullyMarked:
            return whole ? FullyMarked : MarkedWithExceptions;
        default:
            return marked ? MarkedBelowOnly : Unmarked;
        }
    }
    // The even states are those a node has from its children alone.
    if (own % 2 == 0)
        return marked ? (whole ? MarkedByEveryChild : MarkedBelowOnly) : Unmarked;
    // The node has a mark of its own and all children are listed. One FullyMarked and one Unmarked
    // child out of two give MarkedChildrenMixed here, where an even state would have become
    // MarkedBelowOnly.
    return marked && whole ? FullyMarked : (partly || marked) ? MarkedChildrenMixed : MarkedChildrenUnmarked;
}

void PathSelectionTree::RecomputeStates()
{
    for (auto it = listNodes.begin(); it != listNodes.end();) {
        // The node may have been removed, or replaced by an ordinary one, since its path was
        // noted; such a path is forgotten.
        PathSelectionNode* node = FindNode(*it);
        if (!node || !node->IsListNode()) {
            it = listNodes.erase(it);
            continue;
        }
        node->state = DeriveState(*node);
        ++it;
    }
}

void PathSelectionTree::RemovePath(const wxString& path)
{
    // The nodes walked on the way down, whose states are derived again
    // afterwards, deepest first.
    std::vector<PathSelectionNode*> walked;
    PathSelectionNode* node = root.get();
    wxString rest = path;
    bool atRoot = true;
    while (node && !rest.empty()) {
        const wxString name = SplitComponent(rest, atRoot);
        atRoot = false;
        walked.push_back(node);
        if (rest.empty()) {
            // Removes the node with all below it; a name that is not listed changes nothing. Nodes
            // above stay even when they have no children left.
            node->children.erase(name);
            break;
        }
        // A missing component ends the walk, and the nodes passed so far are still derived again.
        node = node->FindChild(name);
    }
    for (auto it = walked.rbegin(); it != walked.rend(); ++it)
        (*it)->state = DeriveState(**it);
}

int PathSelectionTree::GetPathState(const wxString& path) const
{
    // SplitComponent's walk over views of the path: every file of a run
    // is looked up, and copies of its components would cost the most.
    const std::wstring_view text(path.ToStdWstring());
    const PathSelectionNode* node = root.get();
    size_t start = 0;
    bool atRoot = true;
    while (start < text.size()) {
        // For C:\a\b the views cover positions 0 to 1, then 3, then 5. The last step sets start to
        // 7, beyond the length of 6, and the loop ends. Only the first component goes through
        // FindRootSeparator, whose result counts from the start of the path, as start is 0 then.
        const size_t separator = atRoot ? FindRootSeparator(path) : text.find(L'\\', start);
        const size_t end = separator == wxString::npos ? text.size() : separator;
        const PathSelectionNode* child = node->FindChild(text.substr(start, end - start));
        atRoot = false;
        if (!child)
            return InheritedState(node->state);
        node = child;
        start = end + 1;
    }
    return node->state;
}

PathSelectionNode* PathSelectionTree::FindNode(const wxString& path) const
{
    // An empty path gives the root; a component that is not listed gives null, with no fallback to
    // an ancestor.
    PathSelectionNode* node = root.get();
    wxString rest = path;
    bool atRoot = true;
    while (node && !rest.empty()) {
        node = node->FindChild(SplitComponent(rest, atRoot));
        atRoot = false;
    }
    return node;
}

PathEntryList PathSelectionTree::GetEntries(const NetworkShareSet* shares, PathEntriesMode mode) const
{
    PathEntryList entries;
    // The walk starts at the root's children, as the root has no path to report.
    EntryWalk{mode, std::nullopt, entries}.VisitChildren(*root, true, shares);
    return entries;
}

PathEntryList PathSelectionTree::GetEntriesBelow(const wxString& path) const
{
    PathEntryList entries;
    // The mask 6 keeps states with bit 2 or bit 4 set, so 0 and 1 drop out. The named node is
    // reported itself when it has no children.
    if (const PathSelectionNode* node = FindNode(path))
        EntryWalk{PathEntriesMode::Leaves, 6, entries}.Visit(*node, nullptr, false, nullptr);
    return entries;
}

bool SelectPathInTree(const wxString& path, const PathSelectionTree& tree, NameKeySet& selected)
{
    // The result tells whether to go on, not whether the path was selected. The path is handled
    // before the stop is noticed, and earlier selections remain.
    if (IsMarkedState(tree.GetPathState(path)))
        selected.insert(path);
    return !IsStopRequested();
}

void SelectPathsInTree(const wxArrayString& paths, const PathSelectionTree& tree, NameKeySet& selected)
{
    for (const wxString& path : paths) {
        if (!SelectPathInTree(path, tree, selected))
            return;
    }
}
