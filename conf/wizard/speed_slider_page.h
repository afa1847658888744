// The set-up wizard's slider for the share of the upload bandwidth that
// backups may use while the user is active (options.quibfactor), with the
// selection's size and file count and the estimated length of the first
// backup at that share of the measured bandwidth. The estimate is stored
// for the other programs once the selection's size estimate has finished;
// finishing the wizard sends the share to the service.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/panels/pipe_message_sender.h"
#include "conf/wizard/page_texts.h"

#include <wx/timer.h>
#include <wx/wizard.h>

#include <cstdint>

class SetupSteps;
class wxScrollEvent;
class wxSlider;
class wxStaticText;

// Seconds that bytes of selection take at share percent of bandwidth
// (bits per second) bounded by the speed cap (-1: none): twelve shares
// carry nine of data, and backups get three quarters of the share.
std::int64_t EstimateInitialBackupSeconds(std::int64_t bytes, std::int64_t bandwidth, std::int64_t speedCap,
                                          int share);

class SpeedSliderPage : public wxWizardPageSimple, public PageTexts {
public:
    SpeedSliderPage(wxWizard* wizard, SetupSteps& steps, PipeMessageSender sendToService);

    // Sends the share unless the server imposes it.
    void Apply();
    // One computation of the estimate (also run every 250 ms while shown).
    void Tick();

    wxSlider* GetSlider() const { return slider; }
    wxStaticText* GetValuesText() const { return valuesText; }

private:
    void OnScroll(wxScrollEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnPageChanged(wxWizardEvent& event);
    void OnPageChanging(wxWizardEvent& event);

    wxWizard* wizard;
    SetupSteps& steps;
    PipeMessageSender sendToService;
    wxSlider* slider;
    wxStaticText* valuesText;
    wxTimer timer;
};
