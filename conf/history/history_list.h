// The list of backup runs of the history panel: one row per run of the
// panel's entries, which it sorts in place by the column last clicked
// (newest first until then). A failed run's result is drawn as a link,
// blue and underlined over what the list drew (the toolkit's list takes
// no colour or font per cell): a click opens its error report with the
// panel's link opener, and the mouse resting on it shows the result's
// description in a tooltip.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "client/history/history_reading.h"
#include "conf/history/tracking_tooltip.h"

#include <wx/listctrl.h>
#include <wx/timer.h>

#include <array>
#include <chrono>
#include <functional>

// Opens an address (an error report); true when it was handed to a program.
using LinkOpener = std::function<bool(const wxString& address)>;

class HistoryList : public wxListCtrl {
public:
    static constexpr int ColumnCount = 10;
    static constexpr int ResultColumn = 3;

    // entries: the panel's, outliving the list.
    HistoryList(wxWindow* parent, wxWindowID id, HistoryEntries& entries, LinkOpener openLink);
    ~HistoryList() override;

    // Sorts the entries by column. A click (keep false) sorts it ascending
    // unless it is ascending already; a reload (keep true) keeps its
    // direction, an unsorted column becoming descending (newest first). The
    // selected run stays selected.
    void SortBy(int column, bool keep);

    int GetSortColumn() const { return sortColumn; }
    const TrackingTooltip& GetTooltip() const { return tooltip; }

    wxString OnGetItemText(long row, long column) const override;

private:
    class LinkPainter;

    using Clock = std::chrono::steady_clock;
    enum Direction { Unsorted, Ascending, Descending };

    void OnColumnClick(wxListEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnHoverTimer(wxTimerEvent& event);
    // Draws the result cells of the failed runs shown over what the list drew.
    void PaintLinks();
    // The failed run whose result cell holds the screen point; -1 none.
    long FailedResultAt(const wxPoint& screenPoint) const;
    void ShowTooltip(long row, const wxPoint& screenPoint);
    void HideTooltip();

    HistoryEntries& entries;
    LinkOpener openLink;
    const wxString dateTimeFormat;
    const wxFont linkFont;
    int sortColumn = 0;
    std::array<Direction, ColumnCount> directions{};

    // The window of the rows, below the header.
    wxWindow* rows = nullptr;
    TrackingTooltip tooltip;
    wxTimer hoverTimer;
    Clock::time_point lastMove;
    Clock::time_point shownSince;
    // The run whose tooltip shows or last showed; -1 none.
    long tooltipRow = -1;
};
