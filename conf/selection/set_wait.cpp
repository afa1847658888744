/*
 * Runs the evaluation of one set on a joinable worker and opens a modal dialog only when that
 * outlasts a short grace period. ShowModal starts the worker, polls the done flag and then enters
 * the dialog, where a timer shows the growing count and closes the window once done is set. The
 * worker sets done only after EvaluateSets reports success, so a cancel that comes too late still
 * counts as OK.
 */
#include "conf/selection/set_wait.h"

#include "client/selection/backup_set_counting.h"
#include "conf/app/progress_spinner.h"
#include "conf/model/selected_files.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/log/log.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace {

constexpr int TimerId = 100;
constexpr int TimerMilliseconds = 200;
// An evaluation that ends within GracePolls polls shows no window.
constexpr int GracePolls = 10;
constexpr unsigned long PollMilliseconds = 50;

wxString CountLabel(std::int64_t count)
{
    return L" " + FormatBrandingText(TextId::FilesFound, {wxString::Format("%lld", (long long)count)});
}

} // namespace

wxBEGIN_EVENT_TABLE(SetWait, wxDialog)
    EVT_TIMER(TimerId, SetWait::OnTimer)
wxEND_EVENT_TABLE()

SetWait::SetWait(wxWindow* parent, SelectedFiles& model, BackupSet& set, int index)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      spinner(new ProgressSpinner(this)),
      countText(new wxStaticText(this, wxID_ANY, CountLabel(0))),
      model(model),
      set(set),
      index(index),
      timer(this, TimerId)
{
    auto* texts = new wxBoxSizer(wxVERTICAL);
    texts->Add(new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::LookingForFilesOfBackupSet)));
    texts->Add(countText);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(spinner, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 10);
    top->Add(texts);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_CANCEL, LoadBrandingText(TextId::Cancel)));
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(top, 0, wxALL, 12);
    column->Add(new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::ThisCanTakeFewMinutesFor)), 0, wxALL, 7);
    column->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizerAndFit(column);
    Centre(wxBOTH);
    timer.Start(TimerMilliseconds);
}

SetWait::~SetWait()
{
    // The worker uses members of this object, so it has to end before they are destroyed.
    timer.Stop();
    StopThread();
}

int SetWait::ShowModal()
{
    // Cleared before the worker starts; cleared later, it could wipe out a result already
    // reported.
    done = false;
    if (CreateThread(wxTHREAD_JOINABLE) != wxTHREAD_NO_ERROR || GetThread()->Run() != wxTHREAD_NO_ERROR) {
        LogError("Unable to start the evaluation of a backup set.");
        return wxID_CANCEL;
    }
    if (!spinner->IsSpinning())
        spinner->Start();
    for (int poll = 0; poll < GracePolls; ++poll) {
        if (done) {
            StopThread();
            return wxID_OK;
        }
        // The GUI thread handles no events while it sleeps, so cancelling is possible only once
        // the dialog is open.
        wxMilliSleep(PollMilliseconds);
    }
    const int result = wxDialog::ShowModal();
    // Stopped at its next look at the request, or joined once ended.
    StopThread();
    if (result != wxID_CANCEL)
        return result;
    // Read after the worker was stopped, when the flag can no longer change.
    if (done)
        return wxID_OK;
    // An evaluation stopped part way leaves the exclusion sets as the edit
    // would have them; the edit is dropped, so they are the stored ones again.
    model.RebuildExclusionSets(nullptr, -1);
    return wxID_CANCEL;
}

wxThread::ExitCode SetWait::Entry()
{
    ResetCounts(set);
    if (model.EvaluateSets(&set, &count, index))
        done = true;
    return nullptr;
}

void SetWait::OnTimer(wxTimerEvent&)
{
    if (done) {
        // The timer has been running since construction, so a tick can arrive outside the modal
        // loop, where EndModal must not be called.
        if (IsModal())
            EndModal(wxID_OK);
        return;
    }
    const wxString label = CountLabel(count);
    // The timer ticks five times a second; comparing first avoids a new layout while the count
    // stands still.
    if (countText->GetLabel() != label) {
        countText->SetLabel(label);
        // A longer count widens the window rather than being cut off.
        GetSizer()->SetSizeHints(this);
    }
}
