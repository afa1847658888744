#include "conf/selection/churn_wait.h"

#include "conf/selection/selected_files.h"
#include "runtime/branding/branding_library.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>

namespace {

constexpr int PollMilliseconds = 100;

} // namespace

ChurnWait::ChurnWait(wxWindow* parent, SelectedFiles& model, std::int64_t)
    : wxDialog(parent, wxID_ANY, LoadBrandingText(1001)), model(model), timer(this)
{
    auto* gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(200, -1));
    gauge->Pulse();
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(gauge, 0, wxEXPAND | wxALL, 7);
    column->Add(new wxButton(this, wxID_CANCEL), 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 7);
    SetSizerAndFit(column);
    Bind(wxEVT_TIMER, &ChurnWait::OnTimer, this);
}

int ChurnWait::ShowModal()
{
    if (model.IsIdle())
        return wxID_OK;
    timer.Start(PollMilliseconds);
    const int result = wxDialog::ShowModal();
    timer.Stop();
    return result;
}

void ChurnWait::OnTimer(wxTimerEvent&)
{
    if (model.IsIdle())
        EndModal(wxID_OK);
}
