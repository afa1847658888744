// The backup history: a line about the last run, the runs newest first
// (history_list.h) above the files of the selected run
// (history_details_list.h), and a button that clears the whole history
// without asking. The runs are read again every minute.
//
// The configuration utility's history page and the status application's
// history window show it, each with its own reader of the runs; it needs
// only the client runtime (this folder is the library "conf_history").
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/history/history_list.h"

#include <wx/panel.h>
#include <wx/timer.h>

#include <functional>

class HistoryDetailsList;
class wxSplitterWindow;
class wxStaticText;

// Reads every run, newest first.
using HistorySource = std::function<HistoryEntries()>;
// True when the history is closed to this user, so that no run read says
// nothing of the runs there were (client/history/data_folder_access.h).
using HistoryClosedCheck = std::function<bool()>;

class HistoryPanel : public wxPanel {
public:
    HistoryPanel(wxWindow* parent, HistorySource loadRuns, LinkOpener openLink, HistoryClosedCheck isClosed);
    ~HistoryPanel() override;

    // Reads the runs again; the timer's work.
    void Reload();

    wxStaticText* GetStatusLine() const { return statusLine; }
    HistoryList* GetHistoryList() const { return historyList; }
    HistoryDetailsList* GetDetailsList() const { return detailsList; }
    const HistoryEntries& GetEntries() const { return entries; }

private:
    void OnTimer(wxTimerEvent& event);
    void OnHistorySelected(wxListEvent& event);
    void OnClearHistory(wxCommandEvent& event);

    HistorySource loadRuns;
    HistoryClosedCheck isClosed;
    // Declared before the lists, which refer to it.
    HistoryEntries entries;
    wxTimer reloadTimer;
    wxStaticText* statusLine;
    wxSplitterWindow* splitter;
    HistoryList* historyList;
    HistoryDetailsList* detailsList;

    wxDECLARE_EVENT_TABLE();
};
