// Runs the set-up wizard as start-up does, modally, and drives it from
// inside its modal run: a prompter whose RunWizard hands the wizard to the
// test's driver once the modal loop runs (modal_driver.h), which ends the
// run when the driver returns with the wizard still open. Beside it, the
// driver's means to move through the pages with clicks.
#pragma once

#include "tests/conf/support/recording_prompter.h"

#include <chrono>
#include <functional>
#include <string>

class ConfigWizard;
class wxWindow;

class WizardDriver : public RecordingPrompter {
public:
    // Called inside the wizard's modal run.
    void Drive(std::function<void(ConfigWizard&)> driver) { drive = std::move(driver); }
    bool RunWizard(wxWizard& wizard, wxWizardPage* firstPage) override;
    // ConfigWizard::Run over a new hidden splash screen, as start-up runs
    // it, with driver run inside the modal run; what Run answers.
    // REQUIRES: this driver is the prompter.
    bool Run(std::function<void(ConfigWizard&)> driver);

private:
    std::function<void(ConfigWizard&)> drive;
};

// The means below serve any wizard.
// The class name of the shown page, "none" without one.
std::string PageName(wxWizard& wizard);
// A click on button, then the wait until another page shows (up to limit).
bool Press(wxWizard& wizard, wxWindow* button, std::chrono::milliseconds limit = std::chrono::seconds(30));
// Next or Back, then the wait until another page shows.
bool Next(wxWizard& wizard, std::chrono::milliseconds limit = std::chrono::seconds(30));
bool Back(wxWizard& wizard);
