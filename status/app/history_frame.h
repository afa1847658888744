// The status application's history window: the configuration utility's
// history panel in a resizable window of its own, at least 400 x 150, that
// comes back at the size it had when it was closed.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/frame.h>

#include <functional>

class HistoryPanel;

class HistoryFrame : public wxFrame {
public:
    static constexpr int MinimumWidth = 400;
    static constexpr int MinimumHeight = 150;

    // onClosed: the window is going (the application forgets it);
    // isHistoryClosed: the history is closed to this user.
    HistoryFrame(std::function<void()> onClosed, std::function<bool()> isHistoryClosed);

    HistoryPanel& GetHistoryPanel() { return *historyPanel; }

private:
    void OnClose(wxCloseEvent& event);
    void OnDisplayChanged(wxEvent& event);

    std::function<void()> onClosed;
    HistoryPanel* historyPanel;
};
