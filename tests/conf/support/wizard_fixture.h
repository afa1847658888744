// The test machine of the set-up wizard's tests: the fake service on the
// pipe, the driving prompter (which runs the wizard as start-up runs it
// with the test's driver inside the modal run), a user name, and no
// shadow-copy scan for the loader (the fake service never takes one up),
// so a scan cache that asks for none.
#pragma once

#include "conf/app/config_wizard.h"
#include "conf/app/tavro_configuration.h"
#include "conf/wizard/login_wizard_page.h"
#include "runtime/settings/user_info.h"
#include "stores/scan/scan_cache.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/conf/support/wizard_driver.h"

#include <wx/button.h>
#include <wx/textctrl.h>

class WizardFixture : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        SetPrompter(&driver);
        // Made first: a new scan cache asks for every walk again.
        { ScanCache cache; }
        SetState(L"vss_scan", 0);
        SetUsername("ann");
    }
    void TearDown() override
    {
        ConfTest::TearDown();
        service.Stop();
    }
    // The service answers every log-in with success and encryptionType.
    void StartService(std::int32_t encryptionType)
    {
        service.SetLoginResult(0, -1, 0, encryptionType);
        service.Start();
        ASSERT_TRUE(ConnectPipeToService());
    }
    // A password typed and Next pressed on the log-in page.
    static bool LogIn(ConfigWizard& wizard)
    {
        wizard.GetLoginPage()->GetPasswordField()->SetValue("pw");
        return Next(wizard);
    }
    // What the service received with its values, of the kinds given.
    std::vector<std::string> DetailsLike(const std::vector<std::string>& prefixes)
    {
        std::vector<std::string> found;
        for (const std::string& detail : service.Details()) {
            for (const std::string& prefix : prefixes) {
                if (detail.rfind(prefix, 0) == 0)
                    found.push_back(detail);
            }
        }
        return found;
    }

    WizardDriver driver;
    FakeService service;
};
