// The status application's icon in the notification area: idle, error
// (also while the service is not connected) or busy, animated through the
// branding module's frames every 250 ms; a tooltip; balloons; and the menu
// that shows the status window, opens the configuration utility, suspends
// or resumes backups and opens the about box.
//
// On GTK the icon is an XEMBED status icon, which needs a tray host on the
// desktop. A balloon is a desktop notification (libnotify, through the
// session's notification daemon), and a notice window of the GUI library
// where no daemon takes it.
//
// The status panel creates and drives it; the status window removes it
// from the notification area before it goes.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/icon.h>
#include <wx/taskbar.h>
#include <wx/timer.h>

#include <memory>
#include <vector>

class StatusFrame;
class wxNotificationMessageBase;
class wxPipeClientThread;

class TrayIcon : public wxTaskBarIcon {
public:
    static constexpr int IdleState = 0;
    static constexpr int ErrorState = 1;
    static constexpr int BusyState = 2;

    static constexpr int AnimationTimerId = 100;
    static constexpr int ShowStatusWindowId = 102;
    static constexpr int OpenConfigurationId = 103;
    static constexpr int SuspendId = 104;

    // The balloon's limits, in characters.
    static constexpr size_t BalloonTitleLimit = 63;
    static constexpr size_t BalloonTextLimit = 255;
    static constexpr int BalloonSeconds = 15;

    TrayIcon(StatusFrame& statusWindow, wxPipeClientThread& pipeThread);
    ~TrayIcon() override;

    // Loads the idle and error icons and the frames (icons 2052, 2053, ...
    // up to the first missing), then UpdateIcon.
    void LoadIcons();
    // Shows the image of the state with the tooltip; the first call adds
    // the icon to the notification area.
    void UpdateIcon();
    // Entering the busy state starts the animation, leaving it stops it;
    // the frame counter runs on either way.
    void SetIconState(int state);
    int GetIconState() const { return iconState; }
    const wxString& GetTooltip() const { return tooltip; }
    void SetTooltip(const wxString& text) { tooltip = text; }
    size_t GetFrameCount() const { return frames.size(); }
    int GetFrameCounter() const { return frameCounter; }

    // False while the icon is not in the notification area. An empty text
    // closes the balloon shown.
    bool ShowBalloon(const wxString& text, const wxString& title, bool informationIcon);

    // The menu, made anew for each opening; the library deletes it.
    wxMenu* CreatePopupMenu() override;

private:
    void OnAnimationTimer(wxTimerEvent& event);
    void OnShowStatusWindow(wxCommandEvent& event);
    void OnShowStatusWindowClick(wxTaskBarIconEvent& event);
    void OnOpenConfiguration(wxCommandEvent& event);
    void OnSuspend(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);

    StatusFrame& statusWindow;
    wxPipeClientThread& pipeThread;
    int iconState = IdleState;
    int frameCounter = 0;
    std::vector<wxIcon> frames;
    wxIcon idleIcon;
    wxIcon errorIcon;
    wxString tooltip;
    wxTimer animationTimer;
    int animationInterval = 250;
    std::unique_ptr<wxNotificationMessageBase> balloon;
};
