#include "status/app/status_panel.h"

#include "client/pipe/pipe_events.h"
#include "runtime/branding/branding_library.h"
#include "runtime/pipe/pipe_message_codes.h"
#include "runtime/pipe/status_model.h"
#include "status/app/status_frame.h"
#include "status/app/tray_icon.h"

#include <wx/button.h>
#include <wx/sizer.h>

StatusPanel::StatusPanel(StatusFrame* parent, wxPipeClientThread& pipeThread)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel"), statusWindow(*parent)
{
    auto* hide = new wxButton(this, HideButtonId, LoadBrandingText(1045));
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(hide, 0, wxALL, 7);
    SetSizer(sizer);
    sizer->SetSizeHints(this);
    Bind(wxEVT_BUTTON, &StatusPanel::OnHide, this, HideButtonId);
    trayIcon = std::make_unique<TrayIcon>(*parent, pipeThread);
}

StatusPanel::~StatusPanel() = default;

void StatusPanel::OnPipeMessage(wxPipeMessageEvent& event)
{
    const PipeMessage* message = event.GetMessage();
    if (!message)
        return;
    switch (PipeMessageCode(message->code)) {
    case PipeMessageCode::BackupStart:
    case PipeMessageCode::RestoreStart:
        trayIcon->SetIconState(TrayIcon::BusyState);
        break;
    case PipeMessageCode::BackupStop:
    case PipeMessageCode::RestoreStop:
        trayIcon->SetIconState(TrayIcon::IdleState);
        break;
    default:
        break;
    }
}

void StatusPanel::OnStatePipeMessage(wxStatePipeMessageEvent& event)
{
    const StatePipeMessage* state = event.GetMessage();
    if (!state)
        return;
    const bool running = (state->flags & (StatusFlag::BackupRunning | StatusFlag::RestoreRunning)) != 0;
    trayIcon->SetIconState(running ? TrayIcon::BusyState : TrayIcon::IdleState);
}

void StatusPanel::OnUpdatePipeMessage(wxUpdatePipeMessageEvent&) {}

void StatusPanel::OnServiceConnection(wxServiceConnectionEvent& event)
{
    trayIcon->SetIconState(event.GetDisconnected() == 1 ? TrayIcon::ErrorState : TrayIcon::IdleState);
}

void StatusPanel::OnLoginTokenResult(wxLoginTokenResultEvent&) {}

void StatusPanel::OnHide(wxCommandEvent&)
{
    statusWindow.HideWindow();
}
