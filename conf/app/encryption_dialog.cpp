/*
 * Lets the user choose between the default key and a personal one, made from a pass phrase or read
 * from a file, and sends the choice to the service. Two radio groups drive the state: the outer
 * one enables or disables the whole personal key section, the inner one then leaves only the
 * chosen source's fields usable. OK builds the key, asks for confirmation and sends one message
 * before the dialog closes. When the computer lacks its personal key, the default choice is locked
 * out. Cancel sends nothing.
 */
#include "conf/app/encryption_dialog.h"

#include "client/desktop/branding_images.h"
#include "client/desktop/prompter.h"
#include "client/desktop/user_key_input.h"
#include "conf/app/key_file_input.h"
#include "conf/app/passphrase_field.h"
#include "conf/app/wrapping_sizer.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/pipe/pipe_messages.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

wxBEGIN_EVENT_TABLE(EncryptionDialog, wxDialog)
    EVT_RADIOBUTTON(EncryptionDialog::DefaultKeyId, EncryptionDialog::OnKeyChoice)
    EVT_RADIOBUTTON(EncryptionDialog::PersonalKeyId, EncryptionDialog::OnKeyChoice)
    EVT_RADIOBUTTON(EncryptionDialog::PassphraseId, EncryptionDialog::OnKeySource)
    EVT_RADIOBUTTON(EncryptionDialog::KeyFileId, EncryptionDialog::OnKeySource)
    EVT_BUTTON(EncryptionDialog::BrowseId, EncryptionDialog::OnBrowse)
    EVT_BUTTON(wxID_OK, EncryptionDialog::OnOK)
wxEND_EVENT_TABLE()

EncryptionDialog::EncryptionDialog(wxWindow* parent, PipeMessageSender sendToService, bool userKeyMissing)
    : wxDialog(parent, wxID_ANY, LoadBrandingText(TextId::Encryption)),
      sendToService(std::move(sendToService))
{
    SetIcons(LoadBrandingIconBundle());
    const wxString product = LoadBrandingText(TextId::ProductName);
    const wxString header = userKeyMissing
                                ? FormatBrandingText(TextId::ThisComputerLacksPersonalEncryptionKey, {product})
                                : FormatBrandingText(TextId::EncryptsYourFilesBeforeTheyLeave,
                                                     {LoadBrandingText(TextId::ProductOnlineBackup), product});
    // wxRB_GROUP starts a new group and the next button joins it. The flag on fromPassphrase below
    // starts the second group, so choosing a source leaves the choice of key alone.
    defaultKey = new wxRadioButton(this, DefaultKeyId, FormatBrandingText(TextId::UseDefaultKey, {product}),
                                   wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    personalKey = new wxRadioButton(this, PersonalKeyId, LoadBrandingText(TextId::UsePersonalKey));

    auto* section = new wxStaticBoxSizer(wxVERTICAL, this, LoadBrandingText(TextId::PersonalEncryptionKey));
    wxStaticBox* box = section->GetStaticBox();
    auto* explanation =
        new wxStaticText(box, wxID_ANY, FormatBrandingText(TextId::MakesYourPersonalKeyFromPass, {product}));
    fromPassphrase = new wxRadioButton(box, PassphraseId, LoadBrandingText(TextId::MakeKeyFromThisPassPhrase),
                                       wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    passphrase = new PassphraseField(box);
    fromKeyFile = new wxRadioButton(box, KeyFileId, LoadBrandingText(TextId::TakeKeyFromThisFile));
    keyFile = new wxTextCtrl(box, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                             "keyfile");
    browse = new wxButton(box, BrowseId, LoadBrandingText(TextId::Browse));
    // Everything that is switched together with the personal key choice. A control added to the
    // section belongs in this list too, or it stays usable while the default key is selected.
    personalKeyControls = {box, explanation, fromPassphrase, fromKeyFile, passphrase, keyFile, browse};

    section->Add(new wxWrappingSizer(explanation, wxEXPAND), 0, wxEXPAND | wxALL, 7);
    section->Add(fromPassphrase, 0, wxLEFT | wxRIGHT, 7);
    section->Add(passphrase, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 7);
    section->Add(7, 7);
    section->Add(fromKeyFile, 0, wxLEFT | wxRIGHT, 7);
    auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
    fileRow->Add(keyFile, 1, wxALIGN_CENTRE_VERTICAL);
    fileRow->Add(browse, 0, wxLEFT, 7);
    section->Add(fileRow, 0, wxEXPAND | wxALL, 7);

    auto* ok = new wxButton(this, wxID_OK, LoadBrandingText(TextId::OK));
    ok->SetDefault();
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(ok);
    buttons->Add(new wxButton(this, wxID_CANCEL, LoadBrandingText(TextId::Cancel)), 0, wxLEFT, 7);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxWrappingSizer(new wxStaticText(this, wxID_ANY, header), wxEXPAND), 0, wxEXPAND | wxALL, 7);
    column->Add(defaultKey, 0, wxLEFT | wxRIGHT | wxTOP, 7);
    column->Add(personalKey, 0, wxLEFT | wxRIGHT | wxTOP, 7);
    column->Add(10, 10);
    column->Add(section, 0, wxEXPAND | wxLEFT | wxRIGHT, 7);
    column->Add(buttons, 0, wxEXPAND | wxALL, 7);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(column, 1, wxEXPAND | wxALL, 3);
    SetSizer(outer);
    // The wrapped texts take the dialog's width; their height is known once
    // they are wrapped.
    const int width = FromDIP(440);
    SetClientSize(width, outer->GetMinSize().y);
    Layout();
    // The first pass gives the texts their width and so lets them wrap; only now does the sizer
    // report the height they really take.
    SetClientSize(width, outer->GetMinSize().y);
    SetMinSize(GetSize());

    if (userKeyMissing) {
        // With this button disabled and the personal key selected, OnOK cannot reach its default
        // key branch.
        defaultKey->Disable();
        personalKey->SetValue(true);
    } else {
        defaultKey->SetValue(true);
    }
    // SetValue sends no radio button event, so the handlers do not run here and the enabled states
    // are set by hand below.
    fromPassphrase->SetValue(true);
    // Switches the section as a whole first; ApplyKeySource must follow, because this loop also
    // enables the fields of the source that is not chosen.
    for (wxWindow* control : personalKeyControls)
        control->Enable(userKeyMissing);
    if (userKeyMissing)
        ApplyKeySource();
}

void EncryptionDialog::OnKeyChoice(wxCommandEvent&)
{
    // Handles both outer buttons, so it reads the resulting state instead of asking which one was
    // pressed.
    const bool personal = personalKey->GetValue();
    for (wxWindow* control : personalKeyControls)
        control->Enable(personal);
    // Left out for the default key: ApplyKeySource always enables one source's fields and would
    // undo part of the loop above.
    if (personal)
        ApplyKeySource();
}

void EncryptionDialog::OnKeySource(wxCommandEvent&)
{
    ApplyKeySource();
}

// Leaves exactly one source usable: the pass phrase field, or the file field with its browse
// button. Its callers run it only while the personal key is selected.
void EncryptionDialog::ApplyKeySource()
{
    const bool typed = fromPassphrase->GetValue();
    passphrase->Enable(typed);
    keyFile->Enable(!typed);
    browse->Enable(!typed);
}

void EncryptionDialog::OnBrowse(wxCommandEvent&)
{
    BrowseKeyFile(this, keyFile);
}

void EncryptionDialog::OnOK(wxCommandEvent&)
{
    // A second press queued behind the one that ended the dialog sends nothing.
    if (!IsModal())
        return;
    if (defaultKey->GetValue()) {
        // Type 0 is the default key and carries an empty buffer; it needs no confirmation.
        SendEncryption(0, ByteBuffer());
        EndModal(wxID_OK);
        return;
    }
    // The key first: a confirmation of a key that cannot be made asks in vain.
    ByteBuffer key;
    // Both sources fill the same buffer. When either fails, the method returns before anything is
    // sent and the dialog stays open with the user's input.
    if (fromPassphrase->GetValue()) {
        if (!MakeUserKeyFromPassphrase(passphrase->GetValue(), key)) {
            ShowMessage(this, LoadBrandingText(TextId::TypePassPhraseToMakeYour),
                        LoadBrandingText(TextId::NoPassPhrase), wxOK | wxICON_WARNING);
            // Puts the user back in the field that has to be filled.
            passphrase->SetFocus();
            return;
        }
    } else if (!ReadKeyFileField(this, keyFile, key)) {
        return;
    }
    const wxString product = LoadBrandingText(TextId::ProductName);
    // Any answer but Yes returns to the open dialog, and the key just made is dropped with the
    // local buffer.
    if (ShowMessage(this,
                    FormatBrandingText(TextId::YourFilesWillBeEncryptedWith,
                                       {product, LoadBrandingText(TextId::ProductSupport)}),
                    LoadBrandingText(TextId::PersonalEncryptionKeyCaption), wxYES_NO) != wxID_YES)
        return;
    // Type 1 is a personal key. The message goes out before EndModal, so a caller that sees
    // wxID_OK knows the choice was already handed to the sender.
    SendEncryption(1, key);
    EndModal(wxID_OK);
}

void EncryptionDialog::SendEncryption(std::int32_t type, const ByteBuffer& key)
{
    // The choice counts as made whether or not the service takes it now.
    sendToService(std::make_unique<EncryptionPipeMessage>(type, key));
}
