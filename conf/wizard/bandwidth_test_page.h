// The set-up wizard's upload speed test. The page measures nothing itself:
// it asks the service to run its bandwidth test, shows the progress from
// the service status that the pipe client keeps, and when the service
// reports a successful end takes the recent rate of the status's
// bandwidth-test meter as the bandwidth: it keeps it in the settings
// cache, sends it to the service and shows it with an estimate of what can
// be uploaded. Next is usable once one test has succeeded.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/wizard/page_texts.h"

#include <wx/timer.h>
#include <wx/wizard.h>

#include <cstdint>

class SetupSteps;
class UtilityServices;
class wxButton;
class wxGauge;
class wxSizer;
class wxStaticText;
class wxWrappingSizer;
class PipeMessage;

// Bytes of files that can be uploaded in a day and in a week around the
// clock at bandwidth bits per second, bounded by the speed cap (bits per
// second, -1: none).
struct UploadEstimate {
    std::int64_t first;
    std::int64_t second;
};
UploadEstimate EstimateUpload(std::int64_t bandwidth, std::int64_t speedCap);
// The smallest bandwidth for which the estimate is shown.
constexpr std::int64_t EstimateBandwidthFloor = 131072;

class BandwidthTestPage : public wxWizardPageSimple, public PageTexts {
public:
    BandwidthTestPage(wxWizard* wizard, SetupSteps& steps, UtilityServices& services);

    // Every plain message of the service, whichever page is shown.
    void OnPipeMessage(const PipeMessage& message);
    // One refresh (also run by the timer every 250 ms while shown).
    void Tick();

    bool IsSucceeded() const { return succeeded; }
    bool IsResultShown() const;
    wxButton* GetStartStopButton() const { return startStopButton; }
    wxStaticText* GetRateText() const { return rateText; }
    wxStaticText* GetEstimateHeading() const { return estimateHeading; }
    wxStaticText* GetEstimateText() const { return estimateText; }

private:
    void OnStartStop(wxCommandEvent& event);
    void OnTestAgain(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnPageChanged(wxWizardEvent& event);
    void OnPageChanging(wxWizardEvent& event);
    void StartOrStop();
    void ShowResultView(bool result);
    void SetTexts(const wxString& title, const wxString& description);

    wxWizard* wizard;
    SetupSteps& steps;
    UtilityServices& services;
    wxTimer timer;
    bool succeeded = false;
    bool startRequested = false;
    // GetTickCount when the user asked for the test.
    std::uint32_t startRequestTick = 0;
    wxSizer* views;
    wxSizer* testView;
    wxSizer* resultView;
    wxButton* startStopButton;
    wxGauge* gauge;
    wxStaticText* statusText;
    wxStaticText* rateText;
    wxStaticText* estimateHeading;
    wxStaticText* estimateText;
    wxWrappingSizer* estimateWrapper;
};
