// The encryption dialog of the splash screen, opened when the account has
// no encryption chosen yet or this machine lacks the user's own key: the
// user chooses the default key or an own key, made from a pass phrase or a
// key file, and OK sends the choice to the service. The key exists only in
// the message sent; the dialog keeps nothing. Every refused input is told
// in a message box and leaves the dialog open with the focus on the field
// to mend. The pass phrase is masked unless shown on request.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/panels/pipe_message_sender.h"

#include <wx/dialog.h>

#include <vector>

class PassphraseField;
class wxRadioButton;
class wxTextCtrl;
class wxButton;

class EncryptionDialog : public wxDialog {
public:
    // userKeyMissing: the own key must be given again (encryption type
    // EncryptionType::UserKeyMissing), so the default key cannot be chosen.
    // sendToService: takes the choice.
    EncryptionDialog(wxWindow* parent, PipeMessageSender sendToService, bool userKeyMissing);

    // Ids of the choices and the key file's browse button.
    static constexpr int DefaultKeyId = 100;
    static constexpr int PersonalKeyId = 101;
    static constexpr int PassphraseId = 102;
    static constexpr int KeyFileId = 103;
    static constexpr int BrowseId = 104;

private:
    void OnKeyChoice(wxCommandEvent& event);
    void OnKeySource(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);
    void ApplyKeySource();
    void SendEncryption(std::int32_t type, const ByteBuffer& key);

    PipeMessageSender sendToService;

    wxRadioButton* defaultKey;
    wxRadioButton* personalKey;
    wxRadioButton* fromPassphrase;
    wxRadioButton* fromKeyFile;
    PassphraseField* passphrase;
    wxTextCtrl* keyFile;
    wxButton* browse;
    // The static box, its text, both sources, both fields and browse.
    std::vector<wxWindow*> personalKeyControls;

    wxDECLARE_EVENT_TABLE();
};
