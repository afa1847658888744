// The set-up wizard that a client not configured yet runs in place of the
// main window: eight pages (log-in, encryption choice, own key, waiting
// for the configuration, backup sets, bandwidth test, speed share, final
// choice) under a banner with the shown page's title and description.
// Most pages only collect choices; Finish applies them all at once, and
// cancelling applies nothing.
//
// The wizard works with the hidden splash screen of start-up: a successful
// log-in (re)starts the splash screen's loader, whose configuration store
// and selection model the sets and speed pages work on and Finish saves.
// The wizard is the application's top window while it runs, so the
// loader's stages and the pipe's events come to it; it passes them on to
// the pages that follow them.
//
// The pages reach the wizard only through what they share (setup_steps.h):
// the log-in, encryption, key, scan and sets pages take their neighbours
// from GetNextPage and GetPrevPage; the last three have fixed neighbours.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/wizard/setup_steps.h"

#include <wx/wizard.h>

class BandwidthTestPage;
class EncryptionKeyPage;
class EncryptionPage;
class LoginWizardPage;
class ScanPage;
class SetsPage;
class SpeedSliderPage;
class SplashScreen;
class UtilityServices;
class WizardBanner;
class WizardFinalPage;
class wxLoginResultEvent;
class wxPipeMessageEvent;
class wxSplashProgressEvent;

class ConfigWizard : public wxWizard, public SetupSteps {
public:
    // services: the program's, which outlive the wizard; splash: the hidden
    // splash screen of start-up, not owned.
    ConfigWizard(UtilityServices& services, SplashScreen* splash);

    // Runs the wizard modally from the log-in page and applies a completed
    // run. True when the configuration is to be opened (the splash screen
    // is then shown and owns the rest of start-up); false when start-up is
    // to end the utility.
    bool Run();
    // Applies the collected choices: the encryption type, the own key, the
    // configuration store and the selection, the speed share, then the
    // rescan and configured marks.
    void Finish();

    wxWizardPage* GetNextPage(const wxWizardPage* page) const override;
    wxWizardPage* GetPrevPage(const wxWizardPage* page) const override;

    SplashScreen* GetSplashScreen() const { return splash; }
    // The loader's first step (the configuration) and second step (the
    // selection model) have finished since the last log-in.
    bool IsFirstStepDone() const { return firstStepDone; }
    bool IsSecondStepDone() const { return secondStepDone; }
    bool IsScanDone() const override { return firstStepDone && secondStepDone; }
    bool IsOpenConfiguration() const { return openConfiguration; }

    ConfigurationStore* GetConfigurationStore() const override;
    SelectedFiles* GetSelectedFiles() const override;
    bool IsOwnKeyConfirmed() const override;

    wxButton* GetNextButton() const override { return m_btnNext; }
    void UpdateBanner() override;
    WizardBanner* GetBanner() const { return banner; }

    LoginWizardPage* GetLoginPage() const { return loginPage; }
    EncryptionPage* GetEncryptionPage() const { return encryptionPage; }
    EncryptionKeyPage* GetEncryptionKeyPage() const { return encryptionKeyPage; }
    ScanPage* GetScanPage() const { return scanPage; }
    SetsPage* GetSetsPage() const { return setsPage; }
    BandwidthTestPage* GetBandwidthTestPage() const { return bandwidthTestPage; }
    SpeedSliderPage* GetSpeedPage() const { return speedPage; }
    WizardFinalPage* GetFinalPage() const { return finalPage; }

private:
    void OnSplashProgress(wxSplashProgressEvent& event);
    void OnLoginResult(wxLoginResultEvent& event);
    void OnPipeMessage(wxPipeMessageEvent& event);
    void OnPageChanging(wxWizardEvent& event);
    void OnPageShown(wxWizardEvent& event);
    // Grows the wizard until the shown page's content fits its page area.
    void FitShownPage();
    // The page after the encryption choice: the sets page once the loader
    // has done both steps, else the scan page.
    wxWizardPage* LoadingOrSetsPage() const;
    // Going back from the scan or sets page.
    wxWizardPage* BeforeLoadingPage() const;

    UtilityServices& services;
    SplashScreen* splash;
    WizardBanner* banner = nullptr;
    LoginWizardPage* loginPage = nullptr;
    EncryptionPage* encryptionPage = nullptr;
    EncryptionKeyPage* encryptionKeyPage = nullptr;
    ScanPage* scanPage = nullptr;
    SetsPage* setsPage = nullptr;
    BandwidthTestPage* bandwidthTestPage = nullptr;
    SpeedSliderPage* speedPage = nullptr;
    WizardFinalPage* finalPage = nullptr;
    bool firstStepDone = false;
    bool secondStepDone = false;
    bool openConfiguration = false;
};
