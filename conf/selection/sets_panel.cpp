#include "conf/selection/sets_panel.h"

#include "conf/selection/file_list.h"
#include "conf/selection/selection_events.h"
#include "conf/selection/set_list.h"

#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/splitter.h>

namespace {

enum ChildId { SplitterId = 100, SetListId = 101, FileListId = 102 };

} // namespace

SetsPanel::SetsPanel(wxWindow* parent, SelectedFiles& model, BackupSetList& sets, bool readOnly,
                     wxImageList* stateImages)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, L"panel")
{
    auto* splitter = new wxSplitterWindow(this, SplitterId, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE,
                                          L"splitter");
    setList = new SetList(splitter, SetListId, &sets, &model, readOnly, stateImages);
    fileList = new FileList(splitter, FileListId);
    splitter->SetMinimumPaneSize(1);
    // The toolkit's default sash of a splitter not yet laid out would sit
    // at its left edge: the set list starts as wide as its columns.
    int columnsWidth = 0;
    for (int column = 0; column < setList->GetColumnCount(); ++column)
        columnsWidth += setList->GetColumnWidth(column);
    splitter->SplitVertically(setList, fileList, columnsWidth + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(splitter, 1, wxEXPAND);
    SetSizerAndFit(row);

    Bind(wxEVT_SET_LIST_CHANGE, &SetsPanel::OnSetListChange, this, SetListId);
    Bind(wxEVT_SET_UPDATED, &SetsPanel::OnSetUpdated, this, SetListId);
}

void SetsPanel::OnSetListChange(wxSetListChangeEvent&)
{
    ++changeCount;
    if (fileList->GetItemCount() > 0)
        fileList->RefreshItems(0, fileList->GetItemCount() - 1);
}

void SetsPanel::OnSetUpdated(wxSetUpdatedEvent&)
{
    ++changeCount;
}
