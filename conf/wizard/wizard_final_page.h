// The set-up wizard's last page: what happens once the wizard has applied
// the user's choices: start a backup at once, just end, or open the
// configuration utility's main window. No option is selected at first,
// which counts as ending. ConfigWizard::Run reads the choice.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/wizard/page_texts.h"

#include <wx/wizard.h>

class wxRadioButton;

class WizardFinalPage : public wxWizardPageSimple, public PageTexts {
public:
    explicit WizardFinalPage(wxWizard* wizard);

    bool IsBackupSelected() const;
    bool IsOpenSelected() const;
    wxRadioButton* GetBackupOption() const { return backupOption; }
    wxRadioButton* GetEndOption() const { return endOption; }
    wxRadioButton* GetOpenOption() const { return openOption; }

private:
    wxRadioButton* backupOption;
    wxRadioButton* endOption;
    wxRadioButton* openOption;
};
