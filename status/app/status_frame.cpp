/*
 * Connects the status window to its panel: pipe events that arrive here go straight to the panel's
 * handlers, while closing, minimising and commands from other processes become showing, hiding or
 * ending the window. The frame keeps no display state of its own. The constructor creates the
 * panel first, because the size hints and the event bindings depend on it.
 */
#include "status/app/status_frame.h"

#include "client/desktop/branding_images.h"
#include "client/pipe/pipe_events.h"
#include "client/pipe/wx_pipe_client_thread.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/pipe/pipe_message_codes.h"
#include "status/app/status_panel.h"
#include "status/app/tray_icon.h"

#include <wx/sizer.h>

namespace {

// Caption, system menu, minimise and close box, clip children: the window
// keeps the size of its content.
constexpr long StatusFrameStyle = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN;

} // namespace

StatusFrame::StatusFrame(wxPipeClientThread& pipeThread, std::function<void()> destroyHistoryWindow,
                         StatusPanelServices services)
    : wxFrame(nullptr, wxID_ANY,
              FormatBrandingText(TextId::InsertInsert,
                                 {LoadBrandingText(TextId::ProductOnlineBackup), FormatProductVersion(L'.')}),
              wxDefaultPosition, wxDefaultSize, StatusFrameStyle, "frame"),
      pipeThread(pipeThread),
      destroyHistoryWindow(std::move(destroyHistoryWindow))
{
    SetIcons(LoadBrandingIconBundle());
    panel = new StatusPanel(this, pipeThread, std::move(services));
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(panel, 0);
    SetSizer(sizer);
    sizer->SetSizeHints(this);

    Bind(wxEVT_CLOSE_WINDOW, &StatusFrame::OnClose, this);
    Bind(wxEVT_PIPE_MESSAGE, &StatusPanel::OnPipeMessage, panel);
    Bind(wxEVT_STATE_PIPE_MESSAGE, &StatusPanel::OnStatePipeMessage, panel);
    Bind(wxEVT_UPDATE_PIPE_MESSAGE, &StatusPanel::OnUpdatePipeMessage, panel);
    Bind(wxEVT_SERVICE_CONNECTION, &StatusPanel::OnServiceConnection, panel);
    Bind(wxEVT_LOGIN_TOKEN_RESULT, &StatusPanel::OnLoginTokenResult, panel);
    Bind(wxEVT_ICONIZE, &StatusFrame::OnIconize, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &StatusFrame::OnReloadIcons, this);
    Bind(wxEVT_DISPLAY_CHANGED, &StatusFrame::OnReloadIcons, this);
}

void StatusFrame::ShowWindow()
{
    if (IsIconized())
        Iconize(false);
    Raise();
    Show();
}

void StatusFrame::HideWindow()
{
    if (IsIconized())
        Iconize(false);
    Hide();
}

bool StatusFrame::MSWCommand(WORD code, WORD)
{
    if (code == ShowNotifyCode) {
        ShowWindow();
        return true;
    }
    // False leaves other codes to the usual command handling; true would swallow them.
    if (code != CloseNotifyCode)
        return false;
    // The stop is queued, not awaited. Destroy() of a top-level window puts off the deletion to
    // idle time, so destroyHistoryWindow can still be read after it; the tray icon is removed at
    // once instead of going with the panel.
    pipeThread.GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::BackupStop));
    panel->GetTrayIcon().RemoveIcon();
    Destroy();
    if (destroyHistoryWindow)
        destroyHistoryWindow();
    return true;
}

void StatusFrame::OnClose(wxCloseEvent& event)
{
    // Closing only hides; the application's end (a close it may not veto)
    // takes the window down.
    if (event.CanVeto())
        HideWindow();
    else
        Destroy();
}

void StatusFrame::OnIconize(wxIconizeEvent& event)
{
    // HideWindow restores the window first, which can raise this event again with IsIconized()
    // false; the test keeps that second event from hiding anything.
    if (event.IsIconized())
        HideWindow();
}

void StatusFrame::OnReloadIcons(wxEvent& event)
{
    SetIcons(LoadBrandingIconBundle());
    panel->GetTrayIcon().LoadIcons();
    // Skipped so that the default handling of the colour or display change still runs.
    event.Skip();
}
