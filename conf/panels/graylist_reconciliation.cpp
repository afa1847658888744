#include "conf/panels/graylist_reconciliation.h"

#include "client/settings/option_accessors.h"
#include "conf/model/selected_files.h"
#include "conf/selection/shell_tree.h"
#include "stores/selection/always_excluded.h"
#include "stores/selection/graylist.h"
#include "stores/selection/selection_state.h"

#include <memory>

namespace {

// A listed graylisted folder that is marked with or without exceptions.
bool IsClearedState(int state)
{
    return state == SelectionState::MarkedChildrenMixed || state == SelectionState::MarkedWithExceptions ||
           state == SelectionState::FullyMarked;
}

void Replay(SelectedFiles& model, const PathEntry& entry)
{
    switch (entry.state) {
    case SelectionState::Unmarked:
    case SelectionState::MarkedChildrenUnmarked:
    case SelectionState::UnmarkedByAncestor:
        model.DeselectPath(entry.path, false, true);
        model.DeselectFile(entry.path, true);
        break;
    case SelectionState::MarkedChildrenMixed:
    case SelectionState::MarkedByChildrenPartly:
    case SelectionState::MarkedWithExceptions:
    case SelectionState::MarkedByEveryChild:
    case SelectionState::FullyMarked:
        model.SelectPath(entry.path);
        model.SelectFile(entry.path, true);
        break;
    default:
        // MarkedBelowOnly follows from what is below it; -1 stands for an inherited state.
        break;
    }
}

} // namespace

void ReconcileGraylist(bool graylist, SelectedFiles& model, ShellTree& tree)
{
    SetGraylist(graylist);
    // The always-excluded list takes the graylist in while the option is off.
    GetAlwaysExcludedCache().Get(true, false);

    const std::shared_ptr<const PathSelectionTree> graylisted = GetGraylistCache().Get(false, false);
    const PathEntryList folders = graylisted->GetEntries(nullptr, PathEntriesMode::Changes);
    // What the user chose at and below each marked entry, in order.
    PathEntryList chosen;
    for (const PathEntry& folder : folders) {
        if (IsMarkedState(folder.state)) {
            const PathEntryList below = model.GetExplicitSelections(folder.path);
            chosen.insert(chosen.end(), below.begin(), below.end());
        }
    }
    for (const PathEntry& folder : folders) {
        if (!IsClearedState(folder.state))
            continue;
        model.DeselectPath(folder.path, true, true);
        model.DeselectFile(folder.path, true);
        if (!graylist && folder.state == SelectionState::FullyMarked)
            model.RemovePath(folder.path);
    }
    for (const PathEntry& entry : chosen)
        Replay(model, entry);

    // Collapsing forgets the folders read; expanding reads them anew.
    const wxTreeItemId root = tree.GetRootItem();
    tree.Collapse(root);
    tree.Expand(root);
}
