// Runs the set-up wizard as start-up does, modally, and drives it from
// inside its modal run: a prompter whose RunWizard hands the wizard to the
// test's driver once the modal loop runs, and ends the run with Cancel
// when the driver returns with the wizard still open. Clicks go through
// the toolkit's input simulator onto the real buttons.
#pragma once

#include "tests/conf/support/recording_prompter.h"

#include <functional>

class ConfigWizard;
class wxWindow;

class WizardDriver : public RecordingPrompter {
public:
    // Called inside the wizard's modal run.
    void Drive(std::function<void(ConfigWizard&)> driver) { drive = std::move(driver); }
    bool RunWizard(wxWizard& wizard, wxWizardPage* firstPage) override;

private:
    std::function<void(ConfigWizard&)> drive;
};

// A mouse click on the middle of window, once the pointer is over it.
void Click(wxWindow* window);
