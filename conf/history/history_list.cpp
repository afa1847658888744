/*
 * Shows the panel's runs in a virtual list whose row number is the index into the shared entries,
 * so sorting reorders the entries themselves. Painting takes two steps: the list draws its rows,
 * then PaintLinks draws the failed results over them. Mouse events and a repeating timer both find
 * the link under the pointer with FailedResultAt; the mouse handler opens links and moves a
 * visible tooltip, while the timer opens it after a rest and closes it when its time is up.
 */
#include "conf/history/history_list.h"

#include "client/text/locale_pictures.h"
#include "client/text/size_formatting.h"
#include "client/text/status_texts.h"
#include "client/text/support_texts.h"
#include "conf/history/column_width.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/results/result_codes.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <utility>

namespace {

struct ColumnSpec {
    unsigned header;
    int width;
};

// The position here is the column number used by OnGetItemText, NumericKey and ResultColumn, so
// these have to change together.
constexpr ColumnSpec Columns[HistoryList::ColumnCount] = {
    {TextId::Started, 113},     {TextId::HistoryType, 61},  {TextId::Duration, 56},        {TextId::Result, 112},
    {TextId::HistoryFiles, 33}, {TextId::HistorySize, 57},  {TextId::HistoryPrepared, 77}, {TextId::PreparedSize, 75},
    {TextId::Uploaded, 93},     {TextId::UploadedSize, 91},
};

wxString FormatSpan(const wxTimeSpan& span)
{
    return span.Format(LoadBrandingText(TextId::HoursMinutesSeconds));
}

wxString TypeText(std::int32_t type)
{
    switch (type) {
    case 1:
        return LoadBrandingText(TextId::Manual);
    case 2:
        return LoadBrandingText(TextId::Scheduled);
    case 3:
        return LoadBrandingText(TextId::Automatic);
    default:
        return LoadBrandingText(TextId::Other);
    }
}

// Times and spans become milliseconds, so that they compare as numbers. The default serves column
// 9; the result column never gets here, because SortBy sorts it by text.
std::int64_t NumericKey(const HistoryEntry& entry, int column)
{
    const HistoryEntry::DetailTotals& totals = entry.GetTotals();
    switch (column) {
    case 0:
        return entry.GetStart().GetValue().GetValue();
    case 1:
        return entry.GetType();
    case 2:
        return (entry.GetEnd() - entry.GetStart()).GetValue().GetValue();
    case 4:
        return entry.GetFiles();
    case 5:
        return entry.GetSize();
    case 6:
        return totals.preparedFiles;
    case 7:
        return totals.preparedBytes;
    case 8:
        return totals.uploadedFiles;
    default:
        return totals.uploadedBytes;
    }
}

// A stable sort by keys computed once per entry: the result column's key
// is a formatted text.
template <typename Key, typename KeyOf>
void SortEntries(HistoryEntries& entries, bool ascending, KeyOf keyOf)
{
    std::vector<std::pair<Key, std::unique_ptr<HistoryEntry>>> keyed;
    keyed.reserve(entries.size());
    for (std::unique_ptr<HistoryEntry>& entry : entries) {
        // The key has to be taken first: the next line moves the entry away and leaves a null
        // pointer in its place.
        Key key = keyOf(*entry);
        keyed.emplace_back(std::move(key), std::move(entry));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& left, const auto& right) {
        // Descending swaps the operands instead of reversing the result, so equal keys keep their
        // present order in both directions and an earlier sort by another column still orders the
        // ties.
        return ascending ? left.first < right.first : right.first < left.first;
    });
    for (size_t index = 0; index < keyed.size(); ++index)
        entries[index] = std::move(keyed[index].second);
}

} // namespace

// Runs the list's own painting of the rows, then the links over it.
class HistoryList::LinkPainter : public wxEvtHandler {
public:
    explicit LinkPainter(HistoryList& list) : list(list) { Bind(wxEVT_PAINT, &LinkPainter::OnPaint, this); }

private:
    void OnPaint(wxPaintEvent& event)
    {
        // The next handler is the rows' window, which draws as usual. The event is not skipped
        // afterwards, as that would have the list paint again over the links.
        GetNextHandler()->ProcessEventLocally(event);
        list.PaintLinks();
    }

    HistoryList& list;
};

HistoryList::HistoryList(wxWindow* parent, wxWindowID id, HistoryEntries& entries, LinkOpener openLink)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, HistoryListStyle),
      entries(entries),
      openLink(std::move(openLink)),
      dateTimeFormat(GetLocaleDateFormat() + wxS(" ") + GetLocaleTimeFormat()),
      linkFont(GetFont().Underlined()),
      tooltip(this),
      hoverTimer(this)
{
    for (int column = 0; column < ColumnCount; ++column)
        InsertColumn(column, LoadBrandingText(Columns[column].header), wxLIST_FORMAT_LEFT,
                     ScaledColumnWidth(*this, Columns[column].width));

    SetMinSize(LeastListSize(*this));
    Bind(wxEVT_LIST_COL_CLICK, &HistoryList::OnColumnClick, this);
    // The rows are drawn by the window the list scrolls, which gets the mouse.
    rows = GetTargetWindow();
    for (const wxEventTypeTag<wxMouseEvent>& type : {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEAVE_WINDOW})
        rows->Bind(type, &HistoryList::OnMouse, this);
    // Put in front of the window's own handlers, so that it gets the paint event before them. The
    // window does not own it; the destructor pops and deletes it.
    rows->PushEventHandler(new LinkPainter(*this));
    Bind(wxEVT_TIMER, &HistoryList::OnHoverTimer, this, hoverTimer.GetId());
    // Ticks at half the initial delay, and at least 1 ms apart. With a delay of 500 ms it ticks
    // every 250 ms, so a tooltip appears roughly 500 to 750 ms after the last move.
    hoverTimer.Start(int(std::max<std::chrono::milliseconds::rep>(TrackingTooltip::GetInitialDelay().count() / 2, 1)));
}

HistoryList::~HistoryList()
{
    hoverTimer.Stop();
    // A window must not be destroyed with a pushed handler still on it, and the rows' window, a
    // child of the list, still exists at this point.
    rows->PopEventHandler(true);
}

wxString HistoryList::OnGetItemText(long row, long column) const
{
    // The item count is not set by this class, so a row outside the entries gives an empty cell
    // instead of a bad index.
    if (row < 0 || size_t(row) >= entries.size())
        return wxString();
    const HistoryEntry& entry = *entries[size_t(row)];
    const HistoryEntry::DetailTotals& totals = entry.GetTotals();
    switch (column) {
    case 0:
        return entry.GetStart().Format(dateTimeFormat);
    case 1:
        return TypeText(entry.GetType());
    case 2:
        return FormatSpan(entry.GetEnd() - entry.GetStart());
    case ResultColumn:
        return entry.GetResult() == ResultCode::Ok ? wxString(LoadBrandingText(TextId::Completed))
                                      : GetStatusText(entry.GetResult());
    case 4:
        return wxString::Format("%lld", (long long)entry.GetFiles());
    case 5:
        return FormatByteSize(entry.GetSize(), false);
    case 6:
        return wxString::Format("%lld", (long long)totals.preparedFiles);
    case 7:
        return FormatByteSize(totals.preparedBytes, false);
    case 8:
        return wxString::Format("%lld", (long long)totals.uploadedFiles);
    case 9:
        return FormatByteSize(totals.uploadedBytes, false);
    default:
        return wxString();
    }
}

void HistoryList::PaintLinks()
{
    if (entries.empty())
        return;
    // A paint DC is allowed only while a paint event is being handled, so this method may be
    // called only from LinkPainter.
    wxPaintDC dc(rows);
    dc.SetFont(linkFont);
    dc.SetTextForeground(wxColour(0, 0, 255));
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.SetPen(*wxTRANSPARENT_PEN);
    const long first = std::max(GetTopItem(), 0L);
    // One row more than fits on a page, for a last row that is partly visible: with top row 10, 20
    // a page and 100 runs this covers rows 10 to 31.
    const long last = std::min(first + GetCountPerPage() + 1, long(entries.size()) - 1);
    for (long row = first; row <= last; ++row) {
        // A selected row keeps the colours of the selection.
        if (entries[size_t(row)]->GetResult() == ResultCode::Ok || GetItemState(row, wxLIST_STATE_SELECTED))
            continue;
        wxRect cell;
        if (!GetSubItemRect(row, ResultColumn, cell))
            continue;
        // The cell's place is relative to the list, header included, while the drawing is relative
        // to the rows' window; going through screen coordinates converts one into the other.
        cell.SetPosition(rows->ScreenToClient(ClientToScreen(cell.GetPosition())));
        // Inside the cell, clear of the lines between cells.
        const wxRect inside = cell.Deflate(1, 1);
        wxDCClipper clip(dc, inside);
        // Blots out the plain text that the list drew, which would otherwise show through the
        // underlined one.
        dc.DrawRectangle(inside);
        const wxString text = OnGetItemText(row, ResultColumn);
        dc.DrawText(text, cell.x + 1, cell.y + (cell.height - dc.GetCharHeight()) / 2);
    }
}

void HistoryList::SortBy(int column, bool keep)
{
    if (column < 0 || column >= ColumnCount)
        return;
    // A first click finds the column unsorted and gives ascending, a second finds Ascending and
    // gives descending. With keep, an unsorted column counts as not ascending.
    const bool ascending = keep ? directions[column] == Ascending : directions[column] != Ascending;
    const long selectedRow = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // The sort moves the owning pointers but not the runs they point to, so this address still
    // identifies the run afterwards.
    const HistoryEntry* selected =
        selectedRow >= 0 && size_t(selectedRow) < entries.size() ? entries[size_t(selectedRow)].get() : nullptr;

    if (column == ResultColumn)
        SortEntries<wxString>(entries, ascending, [](const HistoryEntry& entry) { return GetStatusText(entry.GetResult()); });
    else
        SortEntries<std::int64_t>(entries, ascending, [column](const HistoryEntry& entry) { return NumericKey(entry, column); });

    // Only one column has a direction at a time, so a click on a column left earlier starts at
    // ascending again.
    directions.fill(Unsorted);
    directions[column] = ascending ? Ascending : Descending;
    sortColumn = column;
    ShowSortIndicator(column, ascending);

    // Rows follow their runs, so that the selection and the files shown
    // below stay those of one run.
    for (size_t row = 0; selected && row < entries.size(); ++row) {
        if (entries[row].get() == selected) {
            if (long(row) != selectedRow)
                SetItemState(long(row), wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            break;
        }
    }
}

void HistoryList::OnColumnClick(wxListEvent& event)
{
    SortBy(event.GetColumn(), false);
    // SortBy leaves the repainting of the rows to its caller, and every row may now show another
    // run.
    if (GetItemCount() > 0)
        RefreshItems(0, GetItemCount() - 1);
}

long HistoryList::FailedResultAt(const wxPoint& screenPoint) const
{
    const wxPoint onRows = rows->ScreenToClient(screenPoint);
    // The timer passes the pointer's place wherever it is on the screen, so points outside the
    // rows have to be refused.
    if (!wxRect(rows->GetClientSize()).Contains(onRows))
        return -1;
    int flags = 0;
    const long row = HitTest(onRows, flags);
    if (row < 0 || size_t(row) >= entries.size() || !(flags & wxLIST_HITTEST_ONITEM) ||
        entries[size_t(row)]->GetResult() == ResultCode::Ok)
        return -1;
    // Column edges are summed from the first column, so the sideways scroll has to be added back.
    // With unscaled widths the result column spans 113 + 61 + 56 = 230 up to but not including
    // 342; scrolled by 100, a pointer at 150 counts as 250 and is inside.
    const int x = CalcUnscrolledPosition(onRows).x;
    int left = 0;
    for (int column = 0; column < ResultColumn; ++column)
        left += GetColumnWidth(column);
    return x >= left && x < left + GetColumnWidth(ResultColumn) ? row : -1;
}

void HistoryList::ShowTooltip(long row, const wxPoint& screenPoint)
{
    shownSince = Clock::now();
    tooltipRow = row;
    const int cursorHeight = wxSystemSettings::GetMetric(wxSYS_CURSOR_Y, this);
    // Placed below the pointer so as not to lie under it; 16 stands in when the system gives no
    // cursor height.
    tooltip.Show(screenPoint + wxPoint(0, cursorHeight > 0 ? cursorHeight : 16),
                 GetStatusDescription(entries[size_t(row)]->GetResult()));
}

void HistoryList::HideTooltip()
{
    // tooltipRow stays set, so a tooltip that timed out does not reopen while the pointer rests on
    // the same row. OnMouse clears it when the pointer leaves the link.
    tooltip.Hide();
}

void HistoryList::OnMouse(wxMouseEvent& event)
{
    // Lets the list handle the event as well, since a press must still select its row.
    event.Skip();
    if (event.Leaving()) {
        HideTooltip();
        tooltipRow = -1;
        return;
    }
    const bool press = event.LeftDown();
    if (!press && !event.Moving())
        return;
    // Each move or press starts the hover delay afresh.
    lastMove = Clock::now();
    const wxPoint screenPoint = rows->ClientToScreen(event.GetPosition());
    const long row = FailedResultAt(screenPoint);
    if (row < 0) {
        rows->SetCursor(wxNullCursor);
        HideTooltip();
        tooltipRow = -1;
        return;
    }
    if (press)
        openLink(FormatErrorReport(entries[size_t(row)]->GetResult()));
    else
        rows->SetCursor(wxCursor(wxCURSOR_HAND));
    // A tooltip already open follows the pointer to another failed run at once, without a new
    // delay.
    if (tooltip.IsShown() && tooltipRow != row)
        ShowTooltip(row, screenPoint);
}

void HistoryList::OnHoverTimer(wxTimerEvent&)
{
    const Clock::time_point now = Clock::now();
    if (tooltip.IsShown()) {
        // The list can be hidden, for instance by a change of page, without a mouse event to close
        // the tooltip.
        if (!IsShownOnScreen() || now - shownSince > TrackingTooltip::GetAutoPopDelay())
            HideTooltip();
        return;
    }
    if (!IsShownOnScreen() || now - lastMove <= TrackingTooltip::GetInitialDelay())
        return;
    // The pointer's place is asked for now, because the rows may have scrolled or been sorted
    // under it since the last move.
    const wxPoint screenPoint = wxGetMousePosition();
    const long row = FailedResultAt(screenPoint);
    if (row >= 0 && row != tooltipRow)
        ShowTooltip(row, screenPoint);
}
