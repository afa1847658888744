/*
 * Places the set list and the file list on the two sides of a splitter and keeps the file list on
 * the selected set. Selecting a row fills the file list, deselecting empties it, and an edit fills
 * it again. A switch on one side redraws the other, because a set's box and the boxes of its files
 * depend on each other. The handlers are bound to the child ids, so each hears only its own list.
 */
#include "conf/selection/sets_panel.h"

#include "conf/selection/file_list.h"
#include "conf/selection/selection_events.h"
#include "conf/selection/set_list.h"
#include "conf/selection/set_list_pane.h"
#include "stores/selection/backup_set_list.h"
#include "stores/scan/scan_cache.h"

#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/splitter.h>

#include <algorithm>

namespace {

enum ChildId { SplitterId = 100, SetListId = 101, FileListId = 102 };

} // namespace

SetsPanel::SetsPanel(wxWindow* parent, SelectedFiles& model, BackupSetList& sets, bool readOnly,
                     const ShellViewResources& resources)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, L"panel"),
      readOnly(readOnly),
      stateImages(resources.stateImages)
{
    auto* splitter = new wxSplitterWindow(this, SplitterId, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE,
                                          L"splitter");
    auto* setPane = new SetListPane(splitter, SetListId, &sets, &model, readOnly, resources);
    setList = setPane->GetSetList();
    fileList = new FileList(splitter, &model, nullptr, true, readOnly, false, resources.smallImages,
                            resources.stateImages);
    // A minimum above zero keeps a pane from being dragged shut, which would undo the split.
    splitter->SetMinimumPaneSize(1);
    // The toolkit's default sash of a splitter not yet laid out would sit
    // at its left edge: the set list starts as wide as its columns, or
    // its buttons when they need more.
    int columnsWidth = 0;
    for (int column = 0; column < setList->GetColumnCount(); ++column)
        columnsWidth += setList->GetColumnWidth(column);
    // For example, columns of 300 and a scroll bar of 17 ask for 317 pixels; a pane whose buttons
    // need 350 gets 350.
    splitter->SplitVertically(
        setPane, fileList,
        std::max(columnsWidth + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X), setPane->GetBestSize().x));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(splitter, 1, wxEXPAND);
    SetSizerAndFit(row);

    Bind(wxEVT_SET_LIST_CHANGE, &SetsPanel::OnSetListChange, this, SetListId);
    Bind(wxEVT_SET_UPDATED, &SetsPanel::OnSetUpdated, this, SetListId);
    Bind(wxEVT_LIST_ITEM_SELECTED, &SetsPanel::OnSetSelected, this, SetListId);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &SetsPanel::OnSetDeselected, this, SetListId);
    Bind(wxEVT_FILE_LIST_CHANGE, &SetsPanel::OnFileListChanged, this, FileListId);
}

void SetsPanel::ShowSetFiles(long row)
{
    const BackupSet* set = setList->GetRowSet(row);
    if (!set)
        return;
    // The paths replace the old content, the shadow-copy records are added to them, and only then
    // is everything sorted; sorted earlier, the added records would stay at the end.
    fileList->SetPathSet(set->countedPaths);
    fileList->SetReadOnly(readOnly || set->forceSelection || set->excluded);
    // The scan cache keeps no write time for shadow-copy files.
    std::map<wxString, std::pair<std::int64_t, std::int64_t>> records;
    for (const VssFileEntry& entry : ScanCache().GetVssFilesInBackupSet(set->guid))
        records[entry.filename] = {entry.filesize, -1};
    const bool appended = fileList->AddFileRecords(records);
    // A set's files come in no order of their own.
    fileList->SortBy(0, true);
    fileList->SetStateImages(!appended && !set->excluded ? stateImages : nullptr);
}

void SetsPanel::OnSetSelected(wxListEvent& event)
{
    ShowSetFiles(event.GetIndex());
}

void SetsPanel::OnSetDeselected(wxListEvent&)
{
    fileList->SetPaths(wxArrayString());
}

void SetsPanel::OnFileListChanged(wxFileListChangeEvent&)
{
    ++changeCount;
    setList->RedrawRows();
}

void SetsPanel::OnSetListChange(wxSetListChangeEvent&)
{
    ++changeCount;
    // The last index is inclusive: five files are rows 0 to 4. An empty list would give -1 and is
    // left out.
    if (fileList->GetItemCount() > 0)
        fileList->RefreshItems(0, fileList->GetItemCount() - 1);
}

void SetsPanel::OnSetUpdated(wxSetUpdatedEvent& event)
{
    ++changeCount;
    // An edit can change which files belong to the set, so a redraw would not do.
    ShowSetFiles(event.GetRow());
}
