// Runs the system-state restore wizard's modal loop with a script inside
// it, answers its message boxes as a RecordingPrompter does, and shows the
// staging wait dialogs for real.
#pragma once

#include "conf/panels/vss_restore_wizard.h"
#include "conf/panels/wait_for_restore_dlg.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/conf/support/recording_prompter.h"

#include <functional>

class VssWizardDriver : public RecordingPrompter {
public:
    std::function<void(VssRestoreWizard&)> drive;
    // Called with each wait dialog before it shows, to work as the service
    // would or to act in it.
    std::function<void(wxDialog&)> beforeWait;
    // The wait dialogs shown.
    int waits = 0;

    bool RunWizard(wxWizard& wizard, wxWizardPage* firstPage) override
    {
        bool finished = false;
        DriveModal(
            wizard, [&] { drive(static_cast<VssRestoreWizard&>(wizard)); },
            [&] {
                finished = wizard.RunWizard(firstPage);
                return wizard.GetReturnCode();
            });
        return finished;
    }
    int ShowModal(wxDialog& dialog) override
    {
        if (dynamic_cast<WaitForRestoreDlg*>(&dialog)) {
            ++waits;
            if (beforeWait)
                beforeWait(dialog);
            return dialog.ShowModal();
        }
        return RecordingPrompter::ShowModal(dialog);
    }
};
