/*
 * Lets the user choose a share of the connection and shows how long the first backup would take at
 * that share. While the page is shown, a timer and the slider's scroll events both lead to Tick,
 * which reads the selection's totals, calls EstimateInitialBackupSeconds and rewrites the figures.
 * Once the selection is idle, Tick stops the timer and stores the estimate; later moves of the
 * slider still run it. The share itself reaches the service only through Apply.
 */
#include "conf/wizard/speed_slider_page.h"

#include "client/settings/cache_accessors.h"
#include "client/text/duration_formatting.h"
#include "client/text/size_formatting.h"
#include "conf/app/wrapping_sizer.h"
#include "conf/model/selected_files.h"
#include "conf/wizard/setup_steps.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/user_info.h"

#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>
#include <limits>

namespace {

constexpr int SliderId = 100;
constexpr int TimerId = 101;
constexpr int RefreshMilliseconds = 250;
constexpr int MinimumShare = 5;
constexpr int MaximumShare = 100;
constexpr int InitialShare = 75;
// The rate assumed when the measured one gives none.
constexpr std::int64_t FallbackRate = 262144;

} // namespace

// Integer arithmetic throughout, so fractions are dropped. For 9,000,000 bytes, a bandwidth of
// 1,000,000, no cap and a share of 75, bits is 96,000,000 and effective is 1,000,000 * 75 * 75 /
// 100 / 100 = 562,500, which gives 170 seconds.
std::int64_t EstimateInitialBackupSeconds(std::int64_t bytes, std::int64_t bandwidth, std::int64_t speedCap,
                                          int share)
{
    const std::int64_t bits = bytes * 96 / 9;
    std::int64_t rate = bandwidth;
    // A cap of -1 means no cap. Any other cap counts only if it is below the bandwidth, so a cap
    // of 2,000,000 changes nothing for a bandwidth of 1,000,000.
    if (speedCap != -1 && speedCap < rate)
        rate = speedCap;
    std::int64_t effective = rate * share * 75 / 100 / 100;
    // Also keeps the division below from dividing by zero. Small rates end here too: a bandwidth
    // of 1 at share 75 gives 5625 / 100 / 100, which is 0.
    if (effective == 0)
        effective = FallbackRate;
    return bits / effective;
}

SpeedSliderPage::SpeedSliderPage(wxWizard* wizard, SetupSteps& steps, PipeMessageSender sendToService)
    : wxWizardPageSimple(wizard),
      PageTexts(LoadBrandingText(TextId::BackupSpeed),
                FormatBrandingText(TextId::ChooseHowMuchOfYourConnection, {LoadBrandingText(TextId::ProductName)})),
      wizard(wizard),
      steps(steps),
      sendToService(std::move(sendToService)),
      timer(this, TimerId)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxWrappingSizer(new wxStaticText(this, wxID_ANY,
                                                     FormatBrandingText(TextId::WhileYouUseThisComputer,
                                                                        {LoadBrandingText(TextId::ProductName)})),
                                    0),
                0, wxEXPAND | wxALL, 7);
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this);
    auto* sliderRow = new wxBoxSizer(wxHORIZONTAL);
    // The slider starts at InitialShare, but OnPageChanged replaces that with the stored factor
    // whenever the page is shown.
    slider = new wxSlider(box->GetStaticBox(), SliderId, InitialShare, MinimumShare, MaximumShare);
    sliderRow->Add(new wxStaticText(box->GetStaticBox(), wxID_ANY, LoadBrandingText(TextId::Less)), 0,
                   wxALIGN_CENTRE_VERTICAL);
    sliderRow->Add(slider, 1, wxLEFT | wxRIGHT | wxALIGN_CENTRE_VERTICAL, 7);
    sliderRow->Add(new wxStaticText(box->GetStaticBox(), wxID_ANY, LoadBrandingText(TextId::More)), 0,
                   wxALIGN_CENTRE_VERTICAL);
    box->Add(sliderRow, 0, wxEXPAND | wxALL, 7);
    box->Add(new wxStaticLine(box->GetStaticBox()), 0, wxEXPAND | wxLEFT | wxRIGHT, 7);
    auto* figures = new wxBoxSizer(wxHORIZONTAL);
    // Three lines that stand beside the three lines Tick writes into valuesText; a line added,
    // dropped or moved in one must be changed in the other.
    const wxString labels =
        wxString::Format("%s\r\n%s\r\n%s", LoadBrandingText(TextId::SelectedLabel),
                         LoadBrandingText(TextId::FilesLabel), LoadBrandingText(TextId::FirstBackup));
    figures->Add(new wxStaticText(box->GetStaticBox(), wxID_ANY, labels), 0, wxRIGHT, 14);
    valuesText = new wxStaticText(box->GetStaticBox(), wxID_ANY, wxString());
    figures->Add(valuesText, 1);
    box->Add(figures, 0, wxEXPAND | wxALL, 7);
    column->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT, 7);
    column->Add(new wxWrappingSizer(new wxStaticText(this, wxID_ANY,
                                                     FormatBrandingText(TextId::WhenYouAreAwayFromComputer,
                                                                        {LoadBrandingText(TextId::ProductName)})),
                                    0),
                0, wxEXPAND | wxALL, 7);
    SetSizer(column);

    // Each kind of scroll movement is an event type of its own, so the one handler is bound to all
    // of them: keys, clicks, dragging and the final change.
    for (const wxEventTypeTag<wxScrollEvent>& type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                             wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
                             wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED})
        Bind(type, &SpeedSliderPage::OnScroll, this, SliderId);
    Bind(wxEVT_TIMER, &SpeedSliderPage::OnTimer, this, TimerId);
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &SpeedSliderPage::OnPageChanged, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &SpeedSliderPage::OnPageChanging, this);
}

void SpeedSliderPage::OnPageChanged(wxWizardEvent& event)
{
    event.Skip();
    slider->SetValue(GetQuibFactor());
    // A forced factor is shown but cannot be moved. The disabled slider is also what tells Apply
    // to send nothing.
    slider->Enable(!IsQuibFactorForced());
    timer.Start(RefreshMilliseconds);
    // Fills in the figures at once instead of a quarter of a second later. It comes after the
    // timer's start, so that an idle selection can stop the timer straight away.
    Tick();
}

void SpeedSliderPage::OnPageChanging(wxWizardEvent& event)
{
    event.Skip();
    timer.Stop();
}

void SpeedSliderPage::OnScroll(wxScrollEvent& event)
{
    event.Skip();
    // Scroll events that come while another page is shown are ignored, so they cannot store an
    // estimate.
    if (wizard->GetCurrentPage() == this)
        Tick();
}

void SpeedSliderPage::OnTimer(wxTimerEvent&)
{
    Tick();
}

void SpeedSliderPage::Tick()
{
    SelectedFiles* selection = steps.GetSelectedFiles();
    Calculator::Totals totals;
    if (selection)
        totals = selection->GetCalculator().GetTotals();
    const std::int64_t seconds =
        EstimateInitialBackupSeconds(totals.bytes, GetBandwidth(), GetSpeedCap(), slider->GetValue());
    // The duration's formatting takes at most the 32-bit range.
    const auto shown = std::uint32_t(std::clamp<std::int64_t>(seconds, 0, std::numeric_limits<std::uint32_t>::max()));
    const wxString values =
        wxString::Format("%s\r\n%lld\r\n%s", FormatByteSize(totals.bytes, false), (long long)totals.files,
                         FormatBrandingText(TextId::Approximately, {FormatEstimatedDuration(shown)}));
    // The layout is redone only when the text differs, since the new values may need another width
    // and most ticks could otherwise cause pointless work.
    if (valuesText->GetLabel() != values) {
        valuesText->SetLabel(values);
        Layout();
    }
    // Without a selection, or while it is still being worked on, the timer runs on and nothing is
    // stored. After it has stopped, showing the page again restarts it.
    if (selection && selection->IsIdle()) {
        timer.Stop();
        SetInitialBackupEstimate(seconds);
    }
}

void SpeedSliderPage::Apply()
{
    // A disabled slider means the factor is forced, so the user's side has nothing to send.
    if (!slider->IsEnabled())
        return;
    sendToService(
        std::make_unique<PipeMessage>(PipeMessageCode::SetQuibFactor, std::int64_t(slider->GetValue())));
}
