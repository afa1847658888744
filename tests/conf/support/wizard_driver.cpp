#include "tests/conf/support/wizard_driver.h"

#include "conf/app/config_wizard.h"
#include "tests/conf/conf_fixture.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

bool WizardDriver::RunWizard(wxWizard& wizard, wxWizardPage* firstPage)
{
    wxTheApp->CallAfter([this, &wizard] {
        if (drive)
            drive(static_cast<ConfigWizard&>(wizard));
        if (wizard.IsModal()) {
            wizard.EndModal(wxID_CANCEL);
        } else if (wxEventLoopBase* modal = wxEventLoopBase::GetActive()) {
            // The wizard ended inside a loop of the driver's, whose end
            // does not reach the modal loop under it: wake that loop up.
            modal->ScheduleExit(wizard.GetReturnCode());
        }
    });
    return wizard.RunWizard(firstPage);
}

void Click(wxWindow* window)
{
    const wxPoint middle = window->GetScreenRect().GetPosition() + window->GetSize() / 2;
    wxUIActionSimulator mouse;
    mouse.MouseMove(middle);
    Pump([&] { return wxGetMousePosition() == middle; }, std::chrono::seconds(5));
    mouse.MouseClick();
}
