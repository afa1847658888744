// The status application's one main window. It is created hidden, holds
// the status panel, receives the pipe events that the pipe thread posts to
// the top window and hands each to the panel, and hides itself instead of
// closing or minimising. Other processes reach it by window messages
// (client/desktop/window_handles.h): WM_COMMAND with its own handle as
// lParam and notification code 16 (from the installer helper: stop the
// backup, remove the tray icon, close it and the history window) or 24
// (from a second start: show it).
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "client/desktop/window_handles.h"
#include "status/app/status_panel.h"

#include <wx/frame.h>

#include <functional>

class wxPipeClientThread;

constexpr WORD CloseNotifyCode = 16;
constexpr WORD ShowNotifyCode = 24;

class StatusFrame : public wxFrame, public wxCommandHook {
public:
    // destroyHistoryWindow: closes the history window when there is one
    // (the application keeps it); services: what the panel uses.
    StatusFrame(wxPipeClientThread& pipeThread, std::function<void()> destroyHistoryWindow,
                StatusPanelServices services = {});

    // Restored when minimised, raised and shown.
    void ShowWindow();
    // Restored when minimised, then hidden; the tray icon stays.
    void HideWindow();

    StatusPanel& GetPanel() { return *panel; }

    bool MSWCommand(WORD code, WORD id) override;

private:
    void OnClose(wxCloseEvent& event);
    void OnIconize(wxIconizeEvent& event);
    void OnReloadIcons(wxEvent& event);

    wxPipeClientThread& pipeThread;
    std::function<void()> destroyHistoryWindow;
    StatusPanel* panel;
};
