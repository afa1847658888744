/*
 * Follows one VSS restore over the pipe. Entering the page registers it as a listener and sends
 * the start message with the stored request id; progress messages then move the gauge, and the
 * stop message presses Next for the user. The listening flag is true just while the page is
 * registered, so the stop message, Cancel and the destructor can each call StopListening,
 * whichever comes first.
 */
#include "conf/panels/vss_progress_page.h"

#include "client/pipe/config_pipe_client.h"
#include "client/pipe/pipe_events.h"
#include "conf/panels/vss_restore_steps.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

ProgressPage::ProgressPage(wxWizard* wizard, VssRestoreSteps& steps)
    : wxWizardPageSimple(wizard),
      PageTexts(LoadBrandingText(TextId::RestoringSystemState),
                LoadBrandingText(TextId::ChosenSystemComponentsAreBeingRestored)),
      wizard(wizard),
      steps(steps),
      pipe(steps.GetPipe())
{
    text = new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::RestoringSystemComponents));
    gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->AddStretchSpacer();
    column->Add(text, 0, wxLEFT | wxRIGHT, 30);
    column->Add(4, 4);
    column->Add(gauge, 0, wxEXPAND | wxLEFT | wxRIGHT, 30);
    column->AddStretchSpacer();
    SetSizer(column);

    Bind(wxEVT_WIZARD_PAGE_CHANGED, &ProgressPage::OnPageChanged, this);
    Bind(wxEVT_PIPE_MESSAGE, &ProgressPage::OnPipeMessage, this);
    Bind(wxEVT_WIZARD_CANCEL, &ProgressPage::OnCancel, this);
}

ProgressPage::~ProgressPage()
{
    // The pipe would otherwise keep a pointer to a destroyed page.
    StopListening();
}

void ProgressPage::StopListening()
{
    if (!listening)
        return;
    // The flag was set only after the pipe was found non-null, so the pipe needs no test here.
    listening = false;
    pipe->RemoveListener(this);
}

void ProgressPage::OnPageChanged(wxWizardEvent& event)
{
    steps.GetBackButton()->Disable();
    steps.GetNextButton()->Disable();
    if (steps.GetVssRestoreId() >= 0 && pipe) {
        // Listening before the start, so that no message of the restore is
        // missed.
        listening = true;
        pipe->AddListener(this);
        if (!pipe->SendPipeMessage(
                std::make_unique<PipeMessage>(PipeMessageCode::VssRestoreStart, steps.GetVssRestoreId())))
            StopListening();
    }
    // Reached with the flag false when there is no request id, no pipe, or the start could not be
    // sent.
    if (!listening) {
        text->SetLabel(LoadBrandingText(TextId::RestoreCouldNotBeStarted));
        SetNext(nullptr);
    }
    event.Skip();
}

void ProgressPage::OnPipeMessage(wxPipeMessageEvent& event)
{
    const PipeMessage* message = event.GetMessage();
    // Messages queued before the listener was removed can still arrive; the flag drops them, so a
    // second stop cannot press Next again.
    if (!message || !listening)
        return;
    if (message->code == PipeMessageCode::VssRestoreStop) {
        StopListening();
        wxButton* next = steps.GetNextButton();
        next->Enable();
        // The click is queued rather than handled here, so the page changes only after this
        // handler has returned.
        wxCommandEvent forward(wxEVT_BUTTON, wxID_FORWARD);
        forward.SetEventObject(next);
        wizard->GetEventHandler()->AddPendingEvent(forward);
    } else if (message->code == PipeMessageCode::VssRestoreProgress) {
        // The gauge takes no value outside its range.
        gauge->SetValue(std::clamp(static_cast<std::int32_t>(message->value64), 0, gauge->GetRange()));
    }
}

void ProgressPage::OnCancel(wxWizardEvent& event)
{
    if (listening) {
        // Listening ends before the stop is sent, so a stop message that comes back does not press
        // Next while the wizard closes.
        StopListening();
        pipe->SendPipeMessage(std::make_unique<PipeMessage>(PipeMessageCode::VssRestoreStop));
    }
    event.Skip();
}
