// Runs the set-up wizard as start-up does, modally, and drives it from
// inside its modal run: a prompter whose RunWizard hands the wizard to the
// test's driver once the modal loop runs (modal_driver.h), which ends the
// run when the driver returns with the wizard still open.
#pragma once

#include "tests/conf/support/recording_prompter.h"

#include <functional>

class ConfigWizard;

class WizardDriver : public RecordingPrompter {
public:
    // Called inside the wizard's modal run.
    void Drive(std::function<void(ConfigWizard&)> driver) { drive = std::move(driver); }
    bool RunWizard(wxWizard& wizard, wxWizardPage* firstPage) override;

private:
    std::function<void(ConfigWizard&)> drive;
};
