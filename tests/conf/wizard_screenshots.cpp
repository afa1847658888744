/*
 * Runs the set-up wizard and, from steps handed to the driver beforehand, shows its pages in turn
 * and passes the window to the caller's save function after each. The splash screen's loader must
 * have its file selection ready before the pages are shown. Pages after the log-in are shown
 * directly rather than by clicking Next, while the driver, installed as the prompter, answers
 * prompts from its queue. Messages from the fake service then bring up the bandwidth result. A
 * single flag gathers failures and is returned.
 */
#include "tests/conf/wizard_screenshots.h"

#include "client/desktop/prompter.h"
#include "client/settings/option_accessors.h"
#include "conf/app/config_wizard.h"
#include "conf/app/splash_screen.h"
#include "conf/app/tavro_configuration.h"
#include "conf/wizard/bandwidth_test_page.h"
#include "conf/app/passphrase_field.h"
#include "conf/wizard/encryption_key_page.h"
#include "conf/wizard/encryption_page.h"
#include "conf/wizard/scan_page.h"
#include "conf/wizard/sets_page.h"
#include "conf/wizard/speed_slider_page.h"
#include "conf/wizard/wizard_final_page.h"
#include "runtime/settings/state_keys.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/wizard_driver.h"

#include <wx/app.h>

#include <cstdio>
#include <utility>

bool SaveWizardScreenshots(FakeService& service, const wxString& folder,
                           const std::function<bool(wxWindow*, const wxString&)>& save)
{
    // The loader runs for the sets page, without a log-in or a shadow-copy scan of its own.
    SetAutoLogin(false);
    SetVssScan(false);
    WizardDriver driver;
    SetPrompter(&driver);
    bool saved = true;
    // The save call stands before the && so that it still runs after an earlier failure: one bad
    // picture makes the result false but does not cost the later ones.
    const auto take = [&](wxWindow* window, const char* name) {
        saved = save(window, wxString::Format("%s/wizard-%s.png", folder, name)) && saved;
    };
    driver.Drive([&](ConfigWizard& wizard) {
        SplashScreen* splash = wizard.GetSplashScreen();
        splash->StartLoader();
        if (!Pump([&] { return splash->GetSelectedFiles() != nullptr; })) {
            saved = false;
            return;
        }
        take(&wizard, "login");
        // What the key page needs to be left forward: a pass phrase, no key
        // file, and the confirmation.
        wizard.GetEncryptionKeyPage()->GetPassphraseField()->SetValue("correct horse battery staple");
        driver.Answer({wxID_NO, wxID_YES});
        const std::pair<wxWizardPage*, const char*> pages[] = {
            {wizard.GetEncryptionPage(), "encryption"}, {wizard.GetEncryptionKeyPage(), "key"},
            {wizard.GetScanPage(), "scan"},             {wizard.GetSetsPage(), "sets"},
            {wizard.GetBandwidthTestPage(), "bandwidth"}, {wizard.GetSpeedPage(), "speed"},
            {wizard.GetFinalPage(), "final"}};
        for (const auto& [page, name] : pages) {
            // The page being left can refuse the change, so the current page is compared
            // afterwards; a refusal is reported and the picture still taken.
            wizard.ShowPage(page, true);
            if (wizard.GetCurrentPage() != page) {
                std::fprintf(stderr, "conf_screenshots: the wizard did not show its %s page\n", name);
                saved = false;
            }
            take(&wizard, name);
        }
        // The bandwidth test's result view.
        BandwidthTestPage* bandwidth = wizard.GetBandwidthTestPage();
        wizard.ShowPage(bandwidth, false);
        // 8 MiB in about a third of a second, as a fast link measures.
        constexpr std::int64_t TestSize = 8 << 20;
        // The pause between start and progress gives the test its duration: 8 << 20 is 8388608
        // bytes, which over 0.3 s comes to roughly 224 Mbit/s.
        service.Send(PipeMessage(PipeMessageCode::BandwidthTestStart, TestSize));
        PumpFor(std::chrono::milliseconds(300));
        service.Send(PipeMessage(PipeMessageCode::BandwidthTestProgress, TestSize));
        service.Send(PipeMessage(PipeMessageCode::BandwidthTestStop, std::int32_t(0)));
        if (!Pump([&] { return bandwidth->IsResultShown(); }))
            saved = false;
        take(&wizard, "bandwidth-result");
    });
    auto* wizard = new ConfigWizard(GetConfigurationApp(), new SplashScreen(GetConfigurationApp()));
    wxTheApp->SetTopWindow(wizard);
    wizard->Run();
    // The driver is a local object, so the prompter must stop pointing at it before this function
    // returns.
    SetPrompter(nullptr);
    DestroyTopLevelWindows();
    return saved;
}
