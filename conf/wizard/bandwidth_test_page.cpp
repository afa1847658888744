/*
 * Has the service run a speed test and turns its end into a stored bandwidth and an upload
 * estimate. A click goes through StartOrStop, which only sends a request; the service's answers
 * arrive in OnPipeMessage, and Tick redraws the page from the pipe client's status model. Success
 * sets succeeded, stores the rate and calls Tick, which swaps the test view for the result view;
 * the test-again link swaps them back and starts anew. startRequested bridges the time between the
 * request and the service's start message.
 */
#include "conf/wizard/bandwidth_test_page.h"

#include "client/desktop/prompter.h"
#include "client/pipe/config_pipe_client.h"
#include "client/settings/cache_accessors.h"
#include "client/text/size_formatting.h"
#include "conf/app/error_dialog.h"
#include "conf/app/hyper_link.h"
#include "conf/app/overlapping_sizer.h"
#include "conf/app/utility_services.h"
#include "conf/app/wrapping_sizer.h"
#include "conf/wizard/setup_steps.h"
#include "conf/wizard/side_column.h"
#include "platform/system/tick_count.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/user_info.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>

namespace {

constexpr int StartStopId = 100;
constexpr int TestAgainId = 101;
constexpr int TimerId = 102;
constexpr int RefreshMilliseconds = 250;

// The bandwidth test's part of the service status.
struct TestStatus {
    bool running = false;
    std::int64_t size = 0;
    std::int64_t sent = 0;
};

// pipe: null when no pipe thread runs.
TestStatus ReadTestStatus(ConfigPipeClientThread* pipe)
{
    if (!pipe)
        return {};
    // The flag and both counters come from one state message, so they belong to the same moment.
    // They are copied out, so nothing refers to the model once Read returns.
    return pipe->GetStatusModel().Read([](const StatusModel& model) {
        const std::unique_ptr<StatePipeMessage> state = model.CreateStateMessage();
        return TestStatus{(state->flags & StatusFlag::BandwidthTestRunning) != 0,
                          state->values[StatusValue::BandwidthTestSize],
                          state->values[StatusValue::BandwidthTestSent]};
    });
}

// requestTick: when the user asked for the test.
float RecentTestRate(ConfigPipeClientThread* pipe, std::uint32_t requestTick)
{
    if (!pipe)
        return 0;
    // Each fallback is used only when the one before it gives nothing above 0. The lambda's return
    // type is deduced, so its returns must all be float; hence the cast in the last one.
    return pipe->GetStatusModel().Read([requestTick](const StatusModel& model) {
        const ThroughputMeter& meter = model.GetBandwidthTestMeter();
        // The test's bytes can all be sent seconds before the server answers
        // (a loaded server): the newest seconds then hold none, and a rate of
        // 0 would be stored. The whole test's rate stands then.
        const float recent = meter.GetRecentRate();
        if (recent > 0)
            return recent;
        std::int64_t amount = 0;
        const float whole = meter.GetRate(nullptr, &amount);
        if (whole > 0)
            return whole;
        // A fast link's events all come within one tick: the time from the
        // request to the end, at least a millisecond, stands then.
        const DWORD elapsed = std::max<DWORD>(GetTickCount() - requestTick, 1);
        // Bytes over milliseconds become bits per second by the factor 8 * 1000: 125000 bytes in
        // 100 ms give 125000 * 8000 / 100 = 10000000. The unsigned subtraction above stays right
        // when the tick count wraps around between request and end.
        return float(double(amount) * 8000.0 / double(elapsed));
    });
}

bool SendCode(UtilityServices& services, PipeMessageCode code)
{
    return services.SendPipeMessage(std::make_unique<PipeMessage>(code));
}

} // namespace

UploadEstimate EstimateUpload(std::int64_t bandwidth, std::int64_t speedCap)
{
    // The -1 has to be tested first, since min would otherwise pick it as the smaller value.
    const std::int64_t rate = speedCap != -1 ? std::min(bandwidth, speedCap) : bandwidth;
    // Bits per second to bytes a day (86400 / 8), of which nine twelfths
    // are file data: the other three shares are parity.
    const std::int64_t day = rate * 10800 / 12 * 9;
    // At 1000000 bits per second without a cap, the day is 1000000 * 10800 / 12 * 9 = 8100000000
    // bytes and the week 56700000000. The division drops nothing, because 10800 is a multiple of
    // 12.
    return {day, day * 7};
}

BandwidthTestPage::BandwidthTestPage(wxWizard* wizard, SetupSteps& steps, UtilityServices& services)
    : wxWizardPageSimple(wizard),
      PageTexts(LoadBrandingText(TextId::UploadSpeed), FormatBrandingText(TextId::MeasuresHowFastThisComputerUploads,
                                                                          {LoadBrandingText(TextId::ProductName)})),
      wizard(wizard),
      steps(steps),
      services(services),
      timer(this, TimerId)
{
    SetBackgroundColour(*wxWHITE);
    auto* testContent = new wxBoxSizer(wxVERTICAL);
    testContent->AddSpacer(2);
    auto* intro = new wxStaticText(
        this, wxID_ANY, FormatBrandingText(TextId::SendsTestDataToItsServers, {LoadBrandingText(TextId::ProductName)}),
        wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    testContent->Add(new wxWrappingSizer(intro, wxALIGN_CENTRE_HORIZONTAL), 0, wxEXPAND);
    testContent->AddSpacer(2);
    testContent->Add(new wxStaticLine(this), 0, wxEXPAND);
    testContent->AddSpacer(2);
    startStopButton = new wxButton(this, StartStopId, LoadBrandingText(TextId::Start));
    testContent->Add(startStopButton, 0, wxALIGN_CENTRE_HORIZONTAL);
    testContent->AddSpacer(7);
    gauge = new wxGauge(this, wxID_ANY, 100);
    testContent->Add(gauge, 0, wxEXPAND);
    testContent->AddSpacer(7);
    statusText = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                  wxST_NO_AUTORESIZE);
    testContent->Add(statusText, 0, wxEXPAND);
    testContent->AddSpacer(2);
    testView = new wxBoxSizer(wxHORIZONTAL);
    AddSideColumnRow(this, testView, {3008, 4007, 5106}, testContent, 4);

    auto* resultContent = new wxBoxSizer(wxVERTICAL);
    resultContent->AddSpacer(2);
    auto* rateRow = new wxBoxSizer(wxHORIZONTAL);
    auto* rateLabel = new wxStaticText(this, wxID_ANY, wxString(LoadBrandingText(TextId::MeasuredSpeed)) + " ");
    rateLabel->SetFont(rateLabel->GetFont().Bold());
    rateText = new wxStaticText(this, wxID_ANY, wxString());
    rateRow->Add(rateLabel);
    rateRow->Add(rateText);
    resultContent->Add(rateRow, 0, wxALIGN_CENTRE_HORIZONTAL);
    resultContent->AddSpacer(7);
    resultContent->Add(new wxHyperLink(this, TestAgainId, LoadBrandingText(TextId::TestAgain)), 0,
                       wxALIGN_CENTRE_HORIZONTAL);
    resultContent->AddSpacer(7);
    resultContent->Add(new wxStaticLine(this), 0, wxEXPAND);
    resultContent->AddSpacer(7);
    estimateHeading = new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::WhatYouCanUpload));
    estimateHeading->SetFont(estimateHeading->GetFont().Bold());
    resultContent->Add(estimateHeading);
    estimateText = new wxStaticText(this, wxID_ANY, wxString());
    estimateWrapper = new wxWrappingSizer(estimateText, 0);
    resultContent->Add(estimateWrapper, 0, wxEXPAND);
    resultContent->AddSpacer(2);
    resultView = new wxBoxSizer(wxHORIZONTAL);
    AddSideColumnRow(this, resultView, {3009, 4008, 5107}, resultContent, 4);

    // Both views share one sizer and one of them is shown at a time. IsResultShown reads the
    // page's state from this visibility, so there is no separate flag to keep in step.
    views = new wxOverlappingSizer(wxHORIZONTAL);
    views->Add(testView, 1, wxEXPAND);
    views->Add(resultView, 1, wxEXPAND);
    views->Show(resultView, false);
    SetSizer(views);

    Bind(wxEVT_BUTTON, &BandwidthTestPage::OnStartStop, this, StartStopId);
    Bind(wxEVT_BUTTON, &BandwidthTestPage::OnTestAgain, this, TestAgainId);
    Bind(wxEVT_TIMER, &BandwidthTestPage::OnTimer, this, TimerId);
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &BandwidthTestPage::OnPageChanged, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &BandwidthTestPage::OnPageChanging, this);
}

bool BandwidthTestPage::IsResultShown() const
{
    return views->IsShown(resultView);
}

void BandwidthTestPage::OnStartStop(wxCommandEvent&)
{
    StartOrStop();
}

void BandwidthTestPage::StartOrStop()
{
    if (ReadTestStatus(services.GetPipeThread()).running) {
        SendCode(services, PipeMessageCode::BandwidthTestStop);
        startStopButton->SetLabel(LoadBrandingText(TextId::TestStopping));
        // Disabled so that a second click cannot send another stop; OnPipeMessage enables it again
        // once the status no longer reports a running test.
        startStopButton->Disable();
        return;
    }
    startRequested = true;
    // Taken before the request is sent, so that the elapsed time in RecentTestRate covers the
    // whole test.
    startRequestTick = GetTickCount();
    SendCode(services, PipeMessageCode::BandwidthTestStart);
    startStopButton->SetLabel(LoadBrandingText(TextId::Stop));
    // Next stays unusable until the stop message arrives, when OnPipeMessage sets it by succeeded.
    steps.GetNextButton()->Disable();
}

void BandwidthTestPage::OnPipeMessage(const PipeMessage& message)
{
    if (message.code == PipeMessageCode::BandwidthTestStart)
        startRequested = false;
    if (!ReadTestStatus(services.GetPipeThread()).running && !startStopButton->IsEnabled())
        startStopButton->Enable();
    if (message.code != PipeMessageCode::BandwidthTestStop)
        return;
    if (message.value == 0) {
        succeeded = true;
        // Cut to whole bits per second and stored before Tick runs, because Tick shows what
        // GetBandwidth returns.
        const auto rate = std::int64_t(RecentTestRate(services.GetPipeThread(), startRequestTick));
        SetCachedBandwidth(rate);
        services.SendPipeMessage(std::make_unique<PipeMessage>(PipeMessageCode::SetBandwidth, rate));
        // Called directly, as the timer is stopped while another page is shown.
        Tick();
    } else if (message.value != CancelCode::User) {
        // A stop the user asked for needs no error dialog; any other non-zero code gets one.
        ErrorDialog dialog(wizard, SenderTo(services), message.value);
        GetPrompter().ShowModal(dialog);
    }
    // Messages arrive whichever page is shown and the wizard has a single Next button, so it is
    // touched only for the current page. succeeded is not cleared by a later test, so after one
    // success a failed or stopped repeat still leaves Next usable.
    if (wizard->GetCurrentPage() == this)
        steps.GetNextButton()->Enable(succeeded);
}

void BandwidthTestPage::OnTimer(wxTimerEvent&)
{
    Tick();
}

void BandwidthTestPage::Tick()
{
    wxString label = startStopButton->GetLabel();
    int gaugeValue = 0;
    wxString status;
    const TestStatus test = ReadTestStatus(services.GetPipeThread());
    // Without startRequested the button would flip back to its start label until the status
    // reports the test as running.
    if (test.running || startRequested) {
        if (ConfigPipeClientThread* pipe = services.GetPipeThread())
            pipe->GetStatusModel().AddEmptySamples();
        // A size of 0 must not be divided by and shows as 0. Otherwise 3000000 of 4000000 bytes
        // give 75, and the clamp keeps the value within the gauge's range of 100.
        gaugeValue = test.size > 0 ? int(std::clamp<std::int64_t>(test.sent * 100 / test.size, 0, 100)) : 0;
        status = LoadBrandingText(TextId::TestingConnection);
        label = LoadBrandingText(TextId::Stop);
    } else if (!succeeded) {
        label = LoadBrandingText(TextId::Start);
    } else if (!IsResultShown()) {
        // A test has just succeeded.
        ShowResultView(true);
        // The view was switched just above, so IsResultShown is now true and later ticks skip this
        // branch: the result is filled in once per switch.
        SetTexts(LoadBrandingText(TextId::UploadSpeedMeasured), LoadBrandingText(TextId::SpeedOfYourConnectionIsKnown));
        const std::int64_t bandwidth = GetBandwidth();
        rateText->SetLabel(FormatTransferRate(bandwidth));
        wxString estimate;
        // The measured bandwidth is compared, not the capped one, and the floor itself still gets
        // figures: 131072 without a cap gives 1061683200 bytes a day.
        if (bandwidth >= EstimateBandwidthFloor) {
            estimateHeading->Show();
            const UploadEstimate figures = EstimateUpload(bandwidth, GetSpeedCap());
            estimate = FormatBrandingText(TextId::AtThisSpeedYouCanUpload,
                                          {FormatByteSize(figures.first, true), FormatByteSize(figures.second, true)});
        } else {
            estimateHeading->Hide();
            estimate = LoadBrandingText(TextId::YourConnectionIsSlowFirstBackup);
        }
        estimateWrapper->SetLabel(estimate);
        Layout();
        gaugeValue = 100;
    }
    // The controls are set only when their value differs, as Tick runs four times a second and
    // needless updates could flicker.
    if (startStopButton->GetLabel() != label)
        startStopButton->SetLabel(label);
    if (gauge->GetValue() != gaugeValue)
        gauge->SetValue(gaugeValue);
    if (statusText->GetLabel() != status)
        statusText->SetLabel(status);
}

void BandwidthTestPage::ShowResultView(bool result)
{
    views->Show(testView, !result);
    views->Show(resultView, result);
    Layout();
}

void BandwidthTestPage::SetTexts(const wxString& title, const wxString& description)
{
    // The texts are stored even while another page is shown, but the banner then belongs to that
    // page and is left alone.
    SetPageTexts(title, description);
    if (wizard->GetCurrentPage() == this)
        steps.UpdateBanner();
}

void BandwidthTestPage::OnTestAgain(wxCommandEvent&)
{
    // The test view has to come back first: Tick fills in a new result only while the result view
    // is hidden.
    ShowResultView(false);
    SetTexts(LoadBrandingText(TextId::UploadSpeed),
             FormatBrandingText(TextId::MeasuresHowFastThisComputerUploads, {LoadBrandingText(TextId::ProductName)}));
    StartOrStop();
}

void BandwidthTestPage::OnPageChanged(wxWizardEvent& event)
{
    event.Skip();
    timer.Start(RefreshMilliseconds);
    if (!succeeded) {
        Tick();
        steps.GetNextButton()->Disable();
    }
}

void BandwidthTestPage::OnPageChanging(wxWizardEvent& event)
{
    event.Skip();
    // Only the refresh ends here. No stop is sent, so a running test goes on and its messages are
    // still handled by OnPipeMessage.
    timer.Stop();
}
