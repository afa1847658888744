/*
 * Follows one restore through two channels: broadcasts from the pipe drive the gauge and the file
 * name, while the stored row of restoreId alone decides that the restore has ended. The row is
 * read on timer ticks and after a stop broadcast, so a lost broadcast only delays the end until a
 * later tick. Each way out goes through StopWaiting, and finished keeps a second ending from
 * changing the result.
 */
#include "conf/panels/wait_for_restore_dlg.h"

#include "client/pipe/config_pipe_client.h"
#include "client/pipe/pipe_events.h"
#include "conf/panels/gauge_shift.h"
#include "runtime/results/result_codes.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <memory>

wxBEGIN_EVENT_TABLE(WaitForRestoreDlg, wxDialog)
    EVT_BUTTON(wxID_CANCEL, WaitForRestoreDlg::OnCancel)
    EVT_TIMER(WaitForRestoreDlg::TimerId, WaitForRestoreDlg::OnTimer)
wxEND_EVENT_TABLE()

namespace {

constexpr int PollMilliseconds = 250;

} // namespace

WaitForRestoreDlg::WaitForRestoreDlg(wxWindow* parent, ConfigPipeClientThread& pipe, std::int64_t restoreId,
                                     const wxString& title, const wxString& message)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
               "dialog"),
      pipe(pipe),
      restoreId(restoreId),
      timer(this, TimerId)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->AddSpacer(10);
    messageText = new wxStaticText(this, wxID_ANY, message);
    column->Add(messageText, 0, wxBOTTOM, 8);
    gauge = new wxGauge(this, wxID_ANY, 0, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    column->Add(gauge, 0, wxEXPAND | wxBOTTOM, 8);
    // A long path is shortened in the middle and the label keeps its size, so the layout does not
    // move with each file name.
    fileText = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    column->Add(fileText, 0, wxEXPAND | wxBOTTOM, 8);
    column->AddSpacer(10);
    auto* buttons = new wxStdDialogButtonSizer();
    buttons->AddButton(new wxButton(this, wxID_CANCEL));
    buttons->Realize();
    column->Add(buttons, 0, wxALIGN_CENTRE_HORIZONTAL);
    column->AddSpacer(10);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(column, 1, wxEXPAND | wxLEFT | wxRIGHT, 20);
    row->SetMinSize(FromDIP(wxSize(400, 0)));
    SetSizerAndFit(row);

    // Handler and listener are in place before the request is announced, so that a broadcast sent
    // in answer to it finds the dialog listening.
    Bind(wxEVT_PIPE_MESSAGE, &WaitForRestoreDlg::OnPipeMessage, this);
    pipe.AddListener(this);
    listening = true;
    // Dropped while the service is away; the service refuses a request
    // nobody announced when it starts, and polling sees that end too.
    pipe.SendPipeMessage(std::make_unique<PipeMessage>(PipeMessageCode::RestoreStart, restoreId));
    timer.Start(PollMilliseconds);
}

WaitForRestoreDlg::~WaitForRestoreDlg()
{
    StopWaiting();
}

// Can run twice, as the destructor calls it again after a normal end; listening makes sure the
// listener is removed once. Without the removal the pipe would keep a pointer to a destroyed
// dialog.
void WaitForRestoreDlg::StopWaiting()
{
    timer.Stop();
    if (listening)
        pipe.RemoveListener(this);
    listening = false;
}

void WaitForRestoreDlg::OnPipeMessage(wxPipeMessageEvent& event)
{
    const PipeMessage* message = event.GetMessage();
    if (!message)
        return;
    switch (message->code) {
    case PipeMessageCode::RestoreStart:
        restored = 0;
        break;
    case PipeMessageCode::RestoreStop:
        // The broadcast is only a reason to read the row now instead of at the next tick.
        CheckFinished();
        break;
    case PipeMessageCode::RestoreTotal:
        total = message->value64;
        UpdateGaugeRange();
        break;
    case PipeMessageCode::RestoringFile:
        fileText->SetLabel(message->text);
        break;
    case PipeMessageCode::RestoringFileDone:
        fileText->SetLabel(wxString());
        break;
    case PipeMessageCode::RestoreProgress:
        restored += message->value64;
        // The guard keeps the upper bound of clamp from falling below 0, and the clamp holds
        // progress beyond the total at the end of the gauge.
        if (total > 0)
            gauge->SetValue(static_cast<int>(std::clamp<std::int64_t>(restored, 0, total) >> shift));
        break;
    case PipeMessageCode::RestoreTotalAdd:
        total += message->value64;
        UpdateGaugeRange();
        break;
    default:
        break;
    }
}

// The gauge counts in int while totals are 64-bit, so range and value are shifted by the same
// number of bits. With a shift of 4, a total of 1600 gives a range of 100, and 800 restored bytes
// give 50.
void WaitForRestoreDlg::UpdateGaugeRange()
{
    shift = GaugeShift(total);
    gauge->SetRange(static_cast<int>(static_cast<std::uint64_t>(total) >> shift));
}

void WaitForRestoreDlg::OnTimer(wxTimerEvent&)
{
    CheckFinished();
}

void WaitForRestoreDlg::CheckFinished()
{
    // Ended only from inside the modal loop, which otherwise would never end.
    if (finished || !IsModal() || !restores.GetRestoreStatus(restoreId, result))
        return;
    // Timer and listener stop first, so that nothing asks for the end again.
    StopWaiting();
    finished = true;
    EndModal(wxID_OK);
}

void WaitForRestoreDlg::OnCancel(wxCommandEvent&)
{
    if (finished)
        return;
    pipe.SendPipeMessage(std::make_unique<PipeMessage>(PipeMessageCode::RestoreStop));
    // Replaces whatever an earlier poll left in result.
    result = CancelCode::User;
    StopWaiting();
    finished = true;
    if (IsModal())
        EndModal(wxID_CANCEL);
}
