// The set-up wizard's page for an own encryption key, typed as a pass
// phrase or read from a key file. Leaving it forward builds the key (the
// folding rule of client/desktop/user_key_input.h), offers to save a pass
// phrase's key to a file, and asks once for the user's confirmation;
// finishing the wizard sends the key to the service. Going back is always
// allowed and keeps the key built before.
//
// The pass phrase is masked unless shown on request. A key file
// saved here is made anew, readable by its owner only.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/panels/pipe_message_sender.h"
#include "conf/wizard/page_texts.h"
#include "runtime/text/byte_buffer.h"

#include <wx/wizard.h>

class PassphraseField;
class SetupSteps;
class wxButton;
class wxCommandEvent;
class wxRadioButton;
class wxTextCtrl;

class EncryptionKeyPage : public wxWizardPage, public PageTexts {
public:
    EncryptionKeyPage(wxWizard* wizard, SetupSteps& steps, PipeMessageSender sendToService);

    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override;

    // The user answered Yes to the confirmation.
    bool IsConfirmed() const { return confirmed; }
    const ByteBuffer& GetKey() const { return key; }
    // Sends the key built here; nothing when there is none.
    void Apply();

    PassphraseField* GetPassphraseField() const { return passphrase; }
    wxTextCtrl* GetKeyFileField() const { return keyFileField; }
    wxRadioButton* GetKeyFileOption() const { return keyFileOption; }

private:
    void OnModeChanged(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnPageChanging(wxWizardEvent& event);
    // Steps of leaving forward; false when the change is refused.
    bool AcceptPassphrase();
    bool AcceptKeyFile();
    // False when the user chose a file and the key could not be saved to it.
    bool OfferKeyFile();

    wxWizard* wizard;
    SetupSteps& steps;
    PipeMessageSender sendToService;
    ByteBuffer key;
    bool confirmed = false;
    bool keyFileOffered = false;
    wxRadioButton* passphraseOption;
    PassphraseField* passphrase;
    wxRadioButton* keyFileOption;
    wxTextCtrl* keyFileField;
    wxButton* browseButton;
};
