// The set-up wizard's page that waits for the splash screen's loader
// (restarted by the log-in): its first spinner follows the loading of the
// configuration, its second the building of the selection model, and Next
// is usable once both have finished. The spinners follow the loader even
// while another page is shown.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/wizard/page_texts.h"

#include <wx/wizard.h>

class ProgressSpinner;
class SetupSteps;
class wxSplashProgressEvent;

class ScanPage : public wxWizardPage, public PageTexts {
public:
    ScanPage(wxWizard* wizard, SetupSteps& steps);

    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override;
    // Every stage of the loader, after the wizard has noted it.
    void OnSplashProgress(wxSplashProgressEvent& event);

    ProgressSpinner* GetFirstSpinner() const { return firstSpinner; }
    ProgressSpinner* GetSecondSpinner() const { return secondSpinner; }

private:
    void OnPageChanged(wxWizardEvent& event);

    wxWizard* wizard;
    SetupSteps& steps;
    ProgressSpinner* firstSpinner;
    ProgressSpinner* secondSpinner;
};
