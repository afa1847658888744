/*
 * Runs the set-up wizard modally with a test's driver inside it, and moves through its pages by
 * clicks. Run stores the driver and starts the wizard, whose modal run comes back to RunWizard
 * through the installed prompter; there DriveModal calls the driver within the modal loop.
 */
#include "tests/conf/support/wizard_driver.h"

#include "conf/app/config_wizard.h"
#include "conf/app/splash_screen.h"
#include "conf/app/tavro_configuration.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/modal_driver.h"

#include <wx/app.h>
#include <wx/button.h>

bool WizardDriver::RunWizard(wxWizard& wizard, wxWizardPage* firstPage)
{
    bool finished = false;
    DriveModal(
        wizard,
        [this, &wizard] {
            if (drive)
                drive(static_cast<ConfigWizard&>(wizard));
        },
        [&] {
            finished = wizard.RunWizard(firstPage);
            return wizard.GetReturnCode();
        });
    return finished;
}

bool WizardDriver::Run(std::function<void(ConfigWizard&)> driver)
{
    Drive(std::move(driver));
    auto* wizard = new ConfigWizard(GetConfigurationApp(), new SplashScreen(GetConfigurationApp()));
    wxTheApp->SetTopWindow(wizard);
    return wizard->Run();
}

std::string PageName(wxWizard& wizard)
{
    return wizard.GetCurrentPage() ? ClassName(*wizard.GetCurrentPage()) : "none";
}

bool Press(wxWizard& wizard, wxWindow* button, std::chrono::milliseconds limit)
{
    // Taken before the click, since the wait ends when the current page differs from it; a page
    // that refuses to change makes Press answer false at the limit.
    wxWizardPage* page = wizard.GetCurrentPage();
    return Click(button) && Pump([&] { return wizard.GetCurrentPage() != page; }, limit);
}

bool Next(wxWizard& wizard, std::chrono::milliseconds limit)
{
    return Press(wizard, wizard.FindWindow(wxID_FORWARD), limit);
}

bool Back(wxWizard& wizard)
{
    return Press(wizard, wizard.FindWindow(wxID_BACKWARD));
}
