// The content of the status window. It owns the tray icon and receives the
// service's events through the window: the connection to the service, a
// backup or restore starting and ending, set the tray icon's state. Its
// display of the service's progress and its actions are built on these
// handlers.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/panel.h>

#include <memory>

class StatusFrame;
class TrayIcon;
class wxLoginTokenResultEvent;
class wxPipeClientThread;
class wxPipeMessageEvent;
class wxServiceConnectionEvent;
class wxStatePipeMessageEvent;
class wxUpdatePipeMessageEvent;

class StatusPanel : public wxPanel {
public:
    static constexpr int HideButtonId = 102;

    StatusPanel(StatusFrame* parent, wxPipeClientThread& pipeThread);
    ~StatusPanel() override;

    TrayIcon& GetTrayIcon() { return *trayIcon; }

    void OnPipeMessage(wxPipeMessageEvent& event);
    void OnStatePipeMessage(wxStatePipeMessageEvent& event);
    void OnUpdatePipeMessage(wxUpdatePipeMessageEvent& event);
    void OnServiceConnection(wxServiceConnectionEvent& event);
    void OnLoginTokenResult(wxLoginTokenResultEvent& event);

private:
    void OnHide(wxCommandEvent& event);

    StatusFrame& statusWindow;
    std::unique_ptr<TrayIcon> trayIcon;
};
