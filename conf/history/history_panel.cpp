/*
 * Shows the recorded runs above the files of one of them and keeps both current. The constructor,
 * the timer and the clear button all end in Reload, which asks whether the history is closed,
 * reads the runs, hands them to the details list, stores them in entries, and then brings the
 * status line, the run list and its selection into line with them. Selecting a row passes a
 * pointer to that entry to the details list, so the details have to be moved on before the old
 * entries are dropped.
 */
#include "conf/history/history_panel.h"

#include "client/text/duration_formatting.h"
#include "conf/history/history_details_list.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/results/result_codes.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>

namespace {

constexpr int ReloadTimerId = 100;
constexpr int HistoryListId = 101;
constexpr int DetailsListId = 102;
constexpr int ClearButtonId = 103;
constexpr int ReloadMilliseconds = 60000;

} // namespace

wxBEGIN_EVENT_TABLE(HistoryPanel, wxPanel)
    EVT_TIMER(ReloadTimerId, HistoryPanel::OnTimer)
    EVT_LIST_ITEM_SELECTED(HistoryListId, HistoryPanel::OnHistorySelected)
    EVT_BUTTON(ClearButtonId, HistoryPanel::OnClearHistory)
wxEND_EVENT_TABLE()

HistoryPanel::HistoryPanel(wxWindow* parent, HistorySource loadRuns, LinkOpener openLink, HistoryClosedCheck isClosed)
    : wxPanel(parent, wxID_ANY), loadRuns(std::move(loadRuns)), isClosed(std::move(isClosed)),
      reloadTimer(this, ReloadTimerId)
{
    statusLine = new wxStaticText(this, wxID_ANY, wxS(" "));
    splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D, wxS("splitter"));
    splitter->SetMinimumPaneSize(100);
    historyList = new HistoryList(splitter, HistoryListId, entries, std::move(openLink));
    detailsList = new HistoryDetailsList(splitter, DetailsListId);
    splitter->SplitHorizontally(historyList, detailsList);
    auto* clear = new wxButton(this, ClearButtonId, LoadBrandingText(TextId::ClearHistory));

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(statusLine, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(splitter, 1, wxEXPAND);
    column->Add(clear, 0, wxALIGN_RIGHT | wxTOP, 5);
    SetSizer(column);

    reloadTimer.Start(ReloadMilliseconds);
    // Fills the panel at once rather than after the first minute. It comes last because Reload
    // uses the status line and both lists.
    Reload();
}

HistoryPanel::~HistoryPanel()
{
    reloadTimer.Stop();
}

void HistoryPanel::OnTimer(wxTimerEvent&)
{
    Reload();
}

void HistoryPanel::Reload()
{
    // A history closed to this user is not read: it would read as no run.
    const bool closed = isClosed();
    HistoryEntries loaded = closed ? HistoryEntries() : loadRuns();
    // The details move to the new entries before the old ones go.
    detailsList->Rebind(loaded);
    // The entries are held by pointer, so moving the container leaves each one where it is, and
    // what Rebind just saw stays valid.
    entries = std::move(loaded);

    if (entries.empty()) {
        statusLine->SetLabel(
            LoadBrandingText(closed ? TextId::OnlyAdministratorsCanSeeWhenBackups : TextId::NoBackupHasRunYetSentence));
    } else {
        // The front entry is the newest only because the source gives the runs in that order, so
        // it is read before SortBy is called below.
        const HistoryEntry& newest = *entries.front();
        statusLine->SetLabel(FormatBrandingText(
            newest.GetResult() == CancelCode::User ? TextId::LastBackupWasCancelledAgo : TextId::LastBackupEndedAgo,
            {FormatTimeSince(newest.GetEnd())}));
    }

    historyList->SetItemCount(long(entries.size()));
    historyList->SortBy(historyList->GetSortColumn(), true);
    // The run whose files are shown stays the selected row; none when it is gone.
    long shownRow = -1;
    for (size_t row = 0; row < entries.size() && shownRow < 0; ++row)
        if (entries[row]->GetBackupId() == detailsList->GetBackupId())
            shownRow = long(row);
    const long selectedRow = historyList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // When a new run pushes the shown one from row 0 to row 1, row 0 is still selected and row 1
    // gets the selection here. An unchanged row is left alone, since selecting can raise the event
    // that OnHistorySelected handles.
    if (shownRow >= 0 && shownRow != selectedRow)
        historyList->SetItemState(shownRow, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                  wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    else if (shownRow < 0 && selectedRow >= 0)
        historyList->SetItemState(selectedRow, 0, wxLIST_STATE_SELECTED);
    // With no rows the last index would be -1, which is no valid range.
    if (historyList->GetItemCount() > 0)
        historyList->RefreshItems(0, historyList->GetItemCount() - 1);
    else
        historyList->Refresh();
    Layout();
}

void HistoryPanel::OnHistorySelected(wxListEvent& event)
{
    const long row = event.GetIndex();
    if (row >= 0 && size_t(row) < entries.size())
        detailsList->ShowRun(entries[size_t(row)].get());
}

void HistoryPanel::OnClearHistory(wxCommandEvent&)
{
    ClearHistory();
    Reload();
}
