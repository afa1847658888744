#include "conf/panels/graylist_reconciliation.h"

#include "client/settings/option_accessors.h"
#include "conf/selection/selected_files.h"
#include "conf/selection/shell_tree.h"
#include "stores/selection/always_excluded.h"
#include "stores/selection/graylist.h"

#include <memory>

namespace {

// A listed graylisted folder that is marked with or without exceptions.
bool IsClearedState(int state)
{
    return state == 3 || state == 5 || state == 7;
}

void Replay(SelectedFiles& model, const PathEntry& entry)
{
    switch (entry.state) {
    case 0:
    case 1:
    case 8:
        model.DeselectPath(entry.path, false, true);
        model.DeselectFile(entry.path, true);
        break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        model.SelectPath(entry.path);
        model.SelectFile(entry.path, true);
        break;
    default:
        // 2 follows from what is below it; -1 stands for an inherited state.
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
    // What the user chose at and below each marked entry (1, 3 to 7), in order.
    PathEntryList chosen;
    for (const PathEntry& folder : folders) {
        if (folder.state & 5) {
            const PathEntryList below = model.GetExplicitSelections(folder.path);
            chosen.insert(chosen.end(), below.begin(), below.end());
        }
    }
    for (const PathEntry& folder : folders) {
        if (!IsClearedState(folder.state))
            continue;
        model.DeselectPath(folder.path, true, true);
        model.DeselectFile(folder.path, true);
        if (!graylist && folder.state == 7)
            model.RemovePath(folder.path);
    }
    for (const PathEntry& entry : chosen)
        Replay(model, entry);

    // Collapsing forgets the folders read; expanding reads them anew.
    const wxTreeItemId root = tree.GetRootItem();
    tree.Collapse(root);
    tree.Expand(root);
}
