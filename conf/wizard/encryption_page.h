// The set-up wizard's choice between the default encryption key and an
// own key, shown when the account has not chosen yet. Finishing the wizard
// sends the choice to the service, if the user ever left this page with
// Next; the own key itself follows from the key page.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/panels/pipe_message_sender.h"
#include "conf/wizard/page_texts.h"

#include <wx/wizard.h>

class SetupSteps;
class wxRadioButton;

class EncryptionPage : public wxWizardPage, public PageTexts {
public:
    EncryptionPage(wxWizard* wizard, SetupSteps& steps, PipeMessageSender sendToService);

    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override;

    bool IsOwnKeySelected() const;
    wxRadioButton* GetDefaultKeyOption() const { return defaultKeyOption; }
    wxRadioButton* GetOwnKeyOption() const { return ownKeyOption; }
    // Sends the encryption type (0, or 1 once the key page was confirmed);
    // nothing when the page was never passed.
    void Apply();

private:
    void OnPageChanging(wxWizardEvent& event);

    SetupSteps& steps;
    PipeMessageSender sendToService;
    wxRadioButton* defaultKeyOption;
    wxRadioButton* ownKeyOption;
    bool leftForward = false;
};
