#include "conf/app/config_wizard.h"

#include "client/desktop/branding_images.h"
#include "conf/app/prompter.h"
#include "conf/app/splash_screen.h"
#include "runtime/branding/branding_library.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

ConfigWizard::ConfigWizard(SplashScreen* splash)
    : wxWizard(nullptr, wxID_ANY, FormatBrandingText(1201, {LoadBrandingText(1001)}), LoadBrandingBitmap(3001),
               wxDefaultPosition, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      splash(splash),
      firstPage(new wxWizardPageSimple(this))
{
    SetIcons(LoadBrandingIconBundle());
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(firstPage, wxID_ANY, LoadBrandingText(1227)), 0, wxALL, 7);
    firstPage->SetSizer(column);
    GetPageAreaSizer()->Add(firstPage);
}

bool ConfigWizard::Run()
{
    GetPrompter().RunWizard(*this, firstPage);
    splash->StopLoader();
    return false;
}
