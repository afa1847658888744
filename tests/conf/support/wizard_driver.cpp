#include "tests/conf/support/wizard_driver.h"

#include "conf/app/config_wizard.h"
#include "tests/conf/support/modal_driver.h"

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
