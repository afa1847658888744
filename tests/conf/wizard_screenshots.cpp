#include "tests/conf/wizard_screenshots.h"

#include "client/settings/option_accessors.h"
#include "conf/app/config_wizard.h"
#include "conf/app/prompter.h"
#include "conf/app/splash_screen.h"
#include "conf/wizard/bandwidth_test_page.h"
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

#include <vector>

bool SaveWizardScreenshots(FakeService& service, const wxString& folder,
                           const std::function<bool(wxWindow*, const wxString&)>& save)
{
    // The loader runs for the sets page, without a log-in or a shadow-copy scan of its own.
    SetAutoLogin(false);
    SetVssScan(false);
    WizardDriver driver;
    SetPrompter(&driver);
    bool saved = true;
    int shot = 0;
    const auto take = [&](wxWindow* window) {
        saved = save(window, wxString::Format("%s/wizard-%d.png", folder, shot++)) && saved;
    };
    driver.Drive([&](ConfigWizard& wizard) {
        SplashScreen* splash = wizard.GetSplashScreen();
        splash->StartLoader();
        if (!Pump([&] { return splash->GetSelectedFiles() != nullptr; })) {
            saved = false;
            return;
        }
        take(&wizard);
        const std::vector<wxWizardPage*> pages{wizard.GetEncryptionPage(), wizard.GetEncryptionKeyPage(),
                                               wizard.GetScanPage(),       wizard.GetSetsPage(),
                                               wizard.GetBandwidthTestPage(), wizard.GetSpeedPage(),
                                               wizard.GetFinalPage()};
        for (wxWizardPage* page : pages) {
            wizard.ShowPage(page, true);
            take(&wizard);
        }
        // The bandwidth test's result view.
        BandwidthTestPage* bandwidth = wizard.GetBandwidthTestPage();
        wizard.ShowPage(bandwidth, false);
        service.Send(PipeMessage(PipeMessageCode::BandwidthTestStart, std::int64_t(1000)));
        service.Send(PipeMessage(PipeMessageCode::BandwidthTestStop, std::int32_t(0)));
        if (!Pump([&] { return bandwidth->IsResultShown(); }))
            saved = false;
        take(&wizard);
    });
    auto* wizard = new ConfigWizard(new SplashScreen());
    wxTheApp->SetTopWindow(wizard);
    wizard->Run();
    SetPrompter(nullptr);
    DestroyTopLevelWindows();
    return saved;
}
