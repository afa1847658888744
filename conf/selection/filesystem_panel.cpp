/*
 * Joins a folder tree and a file list in a splitter and keeps the two in step. Choosing a folder
 * in the tree fills the list with that folder's files. A box switched in either pane raises the
 * change count and refreshes the other pane, since both show states of the same selection.
 */
#include "conf/selection/filesystem_panel.h"

#include "client/settings/option_accessors.h"
#include "conf/selection/file_list.h"
#include "conf/selection/folder_entries.h"
#include "conf/selection/selection_events.h"
#include "conf/selection/shell_tree.h"

#include <wx/sizer.h>
#include <wx/splitter.h>

namespace {

constexpr wxWindowID SplitterId = 100;
// The tree's first width: a drive's name with its folder.
constexpr int TreeWidth = 250;

} // namespace

FilesystemPanel::FilesystemPanel(wxWindow* parent, SelectedFiles* model, bool readOnly, PathSelectionTree* tree,
                                 const ShellViewResources& resources)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, L"panel"),
      model(model),
      resources(resources)
{
    auto* splitter = new wxSplitterWindow(this, SplitterId, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE,
                                          L"splitter");
    shellTree = new ShellTree(splitter, model, readOnly, tree, nullptr, resources);
    // Tree mode is off here, so with a null model the file list shows no check boxes, even if a
    // tree is given.
    fileList = new FileList(splitter, model, tree, false, readOnly, false, resources.smallImages,
                            resources.stateImages);
    // The tree scrolls: its expanded folders ask for no height of the page.
    shellTree->SetMinSize(wxSize(1, 1));
    splitter->SetMinimumPaneSize(1);
    // The toolkit's default sash of a splitter not yet laid out would sit
    // at its left edge.
    splitter->SplitVertically(shellTree, fileList, TreeWidth);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(splitter, 1, wxEXPAND);
    SetSizerAndFit(row);
    UpdateTooltips();

    // Bound only now, as the handlers use both panes and the last binding needs the list's id.
    Bind(wxEVT_TREE_SEL_CHANGED, &FilesystemPanel::OnTreeSelectionChanged, this, ShellTree::TreeId);
    Bind(wxEVT_SHELL_TREE_CHANGE, &FilesystemPanel::OnChecksChanged, this, ShellTree::TreeId);
    Bind(wxEVT_FILE_LIST_CHANGE, &FilesystemPanel::OnFileListChanged, this, fileList->GetId());
}

void FilesystemPanel::RefreshSelectionState()
{
    RedrawFiles();
    shellTree->RefreshCheckStates(shellTree->GetRootItem());
    UpdateTooltips();
}

bool FilesystemPanel::UpdateTooltips()
{
    // Without a model the tooltips stay off, whatever the option says.
    const bool tooltips = model && GetTooltips();
    shellTree->SetTooltips(tooltips);
    return tooltips;
}

void FilesystemPanel::RedrawFiles()
{
    // An empty list would give the range 0 to -1.
    if (fileList->GetItemCount() > 0)
        fileList->RefreshItems(0, fileList->GetItemCount() - 1);
}

void FilesystemPanel::OnTreeSelectionChanged(wxTreeEvent& event)
{
    if (!event.GetItem().IsOk())
        return;
    const wxString path = shellTree->GetItemPath(event.GetItem());
    // An item without a path empties the list, whereas an event without a valid item, above,
    // leaves the old files standing.
    fileList->SetPaths(path.empty() ? wxArrayString() : ListFolderEntries(path, FolderEntryKind::Files, resources));
}

void FilesystemPanel::OnChecksChanged(wxShellTreeChangeEvent&)
{
    ++changeCount;
    RedrawFiles();
}

void FilesystemPanel::OnFileListChanged(wxFileListChangeEvent&)
{
    ++changeCount;
    // Recomputed from the root, because a file's change can alter the boxes of the folders above
    // it.
    shellTree->RefreshCheckStates(shellTree->GetRootItem());
}
