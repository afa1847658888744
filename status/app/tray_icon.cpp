/*
 * Keeps the notification area icon in step with the program's state and offers the actions a user
 * can start from it. A change of state and a tick of the animation timer both end in UpdateIcon,
 * which picks the image and sets it together with the tooltip. Menu choices and double clicks go
 * on to the status window, the configuration utility, the about box, the pipe queue or the suspend
 * setting. One balloon at most is held, and a new one closes the one before.
 */
#include "status/app/tray_icon.h"

#include "client/desktop/branding_images.h"
#include "client/desktop/prompter.h"
#include "client/pipe/wx_pipe_client_thread.h"
#include "client/settings/option_accessors.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/pipe/pipe_message_codes.h"
#include "runtime/system/platform_description.h"
#include "status/app/about_dialog.h"
#include "status/app/branding_icon_ex.h"
#include "status/app/status_frame.h"
#include "status/app/tavro_status.h"

#include <wx/menu.h>
#include <wx/notifmsg.h>
// After the base class it derives from.
#include <wx/generic/notifmsg.h>

namespace {

constexpr unsigned IdleIconId = 2050;
constexpr unsigned ErrorIconId = 2051;
constexpr unsigned FirstFrameIconId = 2052;

wxIcon LoadTrayIcon(unsigned id)
{
    return LoadBrandingIconEx(id, SystemSmallIconSize, SystemSmallIconSize, IsWindows2000());
}

} // namespace

TrayIcon::TrayIcon(StatusFrame& statusWindow, wxPipeClientThread& pipeThread)
    : statusWindow(statusWindow), pipeThread(pipeThread), animationTimer(this, AnimationTimerId)
{
    Bind(wxEVT_TIMER, &TrayIcon::OnAnimationTimer, this, AnimationTimerId);
    Bind(wxEVT_MENU, &TrayIcon::OnShowStatusWindow, this, ShowStatusWindowId);
    Bind(wxEVT_MENU, &TrayIcon::OnOpenConfiguration, this, OpenConfigurationId);
    Bind(wxEVT_MENU, &TrayIcon::OnSuspend, this, SuspendId);
    Bind(wxEVT_MENU, &TrayIcon::OnAbout, this, wxID_ABOUT);
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, &TrayIcon::OnShowStatusWindowClick, this);
    LoadIcons();
}

TrayIcon::~TrayIcon()
{
    animationTimer.Stop();
    // A notice window of our own goes with the icon.
    if (balloon)
        balloon->Close();
}

// Frames are numbered without gaps from FirstFrameIconId, and the first id that gives no icon ends
// the list: with 2052 to 2054 present, 2055 stops the loop at three frames. The list is cleared
// first, so a second call does not double it.
void TrayIcon::LoadIcons()
{
    idleIcon = LoadTrayIcon(IdleIconId);
    errorIcon = LoadTrayIcon(ErrorIconId);
    frames.clear();
    for (unsigned id = FirstFrameIconId;; ++id) {
        const wxIcon frame = LoadTrayIcon(id);
        if (!frame.IsOk())
            break;
        frames.push_back(frame);
    }
    UpdateIcon();
}

void TrayIcon::UpdateIcon()
{
    // With three frames, a counter of 7 shows frame 1. A busy state without frames, or an image
    // that failed to load, leaves the icon as it was.
    const wxIcon* image = nullptr;
    if (iconState == IdleState)
        image = &idleIcon;
    else if (iconState == ErrorState)
        image = &errorIcon;
    else if (iconState == BusyState && !frames.empty())
        image = &frames[size_t(frameCounter) % frames.size()];
    if (image && image->IsOk())
        SetIcon(*image, tooltip);
}

void TrayIcon::SetIconState(int state)
{
    // The timer is touched only on entering or leaving the busy state. Restarting it at each
    // repeated busy report would put off the next frame again and again.
    if (state == BusyState && iconState != BusyState)
        animationTimer.Start(animationInterval);
    else if (state != BusyState && iconState == BusyState)
        animationTimer.Stop();
    iconState = state;
    UpdateIcon();
}

// Empty text only takes the current balloon down and counts as success. False means that no icon
// is installed or that neither kind of notice could be shown.
bool TrayIcon::ShowBalloon(const wxString& text, const wxString& title, bool informationIcon)
{
    if (!IsIconInstalled())
        return false;
    if (balloon) {
        balloon->Close();
        balloon.reset();
    }
    if (text.empty())
        return true;
    const wxString shownTitle = title.Left(BalloonTitleLimit);
    const wxString shownText = text.Left(BalloonTextLimit);
    // Notifications always carry an icon: without the information icon,
    // the application's.
    const auto prepare = [&](wxNotificationMessageBase& message) {
        message.SetFlags(wxICON_INFORMATION);
        if (!informationIcon)
            message.SetIcon(LoadBrandingIcon(ApplicationIconId, SystemIconSize, SystemIconSize));
    };
    auto notification = std::make_unique<wxNotificationMessage>(shownTitle, shownText);
    prepare(*notification);
    if (notification->Show(BalloonSeconds)) {
        // Kept so that the next call or the destructor can close it.
        balloon = std::move(notification);
        return true;
    }
    // No notification daemon takes it: a notice window of our own.
    auto notice = std::make_unique<wxGenericNotificationMessage>(shownTitle, shownText);
    prepare(*notice);
    const bool shown = notice->Show(BalloonSeconds);
    balloon = std::move(notice);
    return shown;
}

wxMenu* TrayIcon::CreatePopupMenu()
{
    // The menu is built anew for each opening, so the check mark shows the current suspend
    // setting; wxWidgets deletes it after use. The suspend item can be clicked only while the
    // setting is neither forced nor read-only.
    auto* menu = new wxMenu;
    menu->Append(ShowStatusWindowId, LoadBrandingText(TextId::ShowStatus));
    menu->AppendSeparator();
    menu->Append(OpenConfigurationId, LoadBrandingText(TextId::OpenConfiguration));
    wxMenuItem* suspend = menu->AppendCheckItem(SuspendId, LoadBrandingText(TextId::SuspendBackups));
    suspend->Check(GetSuspend());
    suspend->Enable(!IsSuspendForced() && !IsSuspendReadOnly());
    menu->AppendSeparator();
    menu->Append(wxID_ABOUT, LoadBrandingText(TextId::AboutMenu));
    return menu;
}

void TrayIcon::OnAnimationTimer(wxTimerEvent&)
{
    ++frameCounter;
    UpdateIcon();
}

void TrayIcon::OnShowStatusWindow(wxCommandEvent&)
{
    statusWindow.ShowWindow();
}

void TrayIcon::OnShowStatusWindowClick(wxTaskBarIconEvent&)
{
    statusWindow.ShowWindow();
}

void TrayIcon::OnOpenConfiguration(wxCommandEvent&)
{
    LaunchConfigurationUtility();
}

void TrayIcon::OnSuspend(wxCommandEvent&)
{
    // Resuming only clears the setting; no message goes to the service from here.
    if (GetSuspend()) {
        SetSuspend(false);
        return;
    }
    // Suspending also stops the backup that runs.
    pipeThread.GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::BackupStop));
    SetSuspend(true);
}

void TrayIcon::OnAbout(wxCommandEvent&)
{
    AboutDialog about(&statusWindow);
    GetPrompter().ShowModal(about);
}
