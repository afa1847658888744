// The files of the run selected in the history panel, read from state.dat
// a page of rows at a time in the order of the columns clicked: the last
// clicked is the first key, earlier clicks break its ties, and a second
// click on a column reverses it. The list holds its run by backup id, so
// that a reload of the runs keeps the same run's files, and it alone opens
// a connection for the run it shows.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "client/history/history_reading.h"

#include <wx/listctrl.h>

#include <cstdint>
#include <vector>

class HistoryDetailsList : public wxListCtrl {
public:
    static constexpr int ColumnCount = 7;

    HistoryDetailsList(wxWindow* parent, wxWindowID id);

    // Shows the files of run (null: none); the run must outlive the list's
    // use of it, until the next ShowRun or Rebind.
    void ShowRun(HistoryEntry* run);
    // After a reload: the run of the same backup id in entries, or none when
    // it is gone. Call before the previous entries go.
    void Rebind(HistoryEntries& entries);

    // -1 without a run.
    std::int64_t GetBackupId() const { return backupId; }
    const std::vector<HistoryDetailSortKey>& GetSortKeys() const { return sortKeys; }

    wxString OnGetItemText(long row, long column) const override;

private:
    void OnColumnClick(wxListEvent& event);
    void OnCacheHint(wxListEvent& event);
    // Reads rows first to last (inclusive) into the page unless it holds them.
    void ReadRows(long first, long last) const;
    void DropPage() const;
    void RedrawAll();

    HistoryEntry* run = nullptr;
    std::int64_t backupId = -1;
    std::vector<HistoryDetailSortKey> sortKeys;
    // The rows last read, from pageFirst on.
    mutable long pageFirst = -1;
    mutable std::vector<HistoryDetailRow> page;
};

// The cell text of one file's column.
wxString FormatHistoryDetail(const HistoryDetailRow& detail, int column);
