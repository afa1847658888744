/*
 * Keeps the caller waiting while the size estimate runs. The constructor builds the window and
 * starts the timer; ShowModal sleeps through the grace period, dispatches what has queued up and
 * goes modal only if the model is still not idle. From then on the timer's ticks poll the model
 * and can end the window with wxID_OK.
 */
#include "conf/selection/churn_wait.h"

#include "conf/model/selected_files.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace {

constexpr int TimerId = 100;
constexpr int TimerMilliseconds = 250;
// An estimate that ends within this shows no window.
constexpr unsigned long GraceMilliseconds = 150;
constexpr int MaxDispatched = 1000;

} // namespace

wxBEGIN_EVENT_TABLE(ChurnWait, wxDialog)
    EVT_TIMER(TimerId, ChurnWait::OnTimer)
wxEND_EVENT_TABLE()

ChurnWait::ChurnWait(wxWindow* parent, SelectedFiles& model, std::int64_t threshold)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      model(model),
      threshold(threshold),
      timer(this, TimerId)
{
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK, LoadBrandingText(TextId::OK)));
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_CANCEL, LoadBrandingText(TextId::Cancel)));
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::StillCalculatingSizeOfYourSelection)), 0,
                wxEXPAND | wxALL, 7);
    column->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 7);
    SetSizerAndFit(column);
    Centre(wxBOTH);
    timer.Start(TimerMilliseconds);
}

ChurnWait::~ChurnWait()
{
    timer.Stop();
}

int ChurnWait::ShowModal()
{
    // The sleep dispatches nothing, so the loop below catches up on queued messages before the
    // model is asked.
    wxMilliSleep(GraceMilliseconds);
    // A bound, so that a source that is always ready cannot hold it here.
    for (int dispatched = 0; dispatched < MaxDispatched && wxTheApp->Pending(); ++dispatched)
        wxTheApp->Dispatch();
    if (model.IsIdle())
        return wxID_OK;
    return wxDialog::ShowModal();
}

void ChurnWait::OnTimer(wxTimerEvent&)
{
    // The timer runs from the constructor on, so the loop in ShowModal can deliver a tick before
    // the window is modal, when EndModal has nothing to end.
    if (!IsModal())
        return;
    if (model.IsIdle() || model.GetCalculator().GetTotals().bytes > threshold)
        EndModal(wxID_OK);
}
