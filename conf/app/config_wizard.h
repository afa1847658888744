// The set-up wizard that a client not configured yet runs in place of the
// main window. This is its first form: the wizard dialog with the login
// page's title, run modally, after which start-up ends the utility (the
// client stays unconfigured). Its pages, the log-in and what finishing
// applies come with the wizard's own work.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/wizard.h>

class SplashScreen;

class ConfigWizard : public wxWizard {
public:
    // splash: the hidden splash screen of start-up, not owned.
    explicit ConfigWizard(SplashScreen* splash);

    // True when the configuration is to be opened (the splash screen then
    // owns the rest of start-up); false when start-up ends the utility.
    bool Run();

private:
    SplashScreen* splash;
    wxWizardPageSimple* firstPage;
};
