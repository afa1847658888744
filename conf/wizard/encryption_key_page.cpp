/*
 * Builds the personal key when the user presses Next and holds it until Apply sends it.
 * OnPageChanging is the gate: it runs the accept step of the chosen radio button, then the
 * confirmation, and vetoes the page change when either fails. Both accept steps write the same key
 * member, so the source used last wins, and each drops the former key when its source yields none.
 */
#include "conf/wizard/encryption_key_page.h"

#include "client/desktop/prompter.h"
#include "client/desktop/user_key_input.h"
#include "conf/app/key_file_input.h"
#include "conf/app/passphrase_field.h"
#include "conf/app/string_wrapper.h"
#include "conf/app/wrapping_sizer.h"
#include "conf/wizard/setup_steps.h"
#include "platform/security/key_file.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/log/log.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stdpaths.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>
#include <vector>

namespace {

constexpr int PassphraseOptionId = 100;
constexpr int KeyFileOptionId = 101;
constexpr int BrowseId = 102;
constexpr int MessageWrapWidth = 250;
constexpr size_t KeyCapacity = 1024;

// The lengths are compared first, so memcmp stays within both buffers. It is skipped for empty
// ones, whose data pointer need not be valid, while memcmp requires valid pointers even for a
// length of 0.
bool SameBytes(const ByteBuffer& first, const ByteBuffer& second)
{
    return first.GetDataLen() == second.GetDataLen() &&
           (first.GetDataLen() == 0 || std::memcmp(first.GetData(), second.GetData(), first.GetDataLen()) == 0);
}

} // namespace

EncryptionKeyPage::EncryptionKeyPage(wxWizard* wizard, SetupSteps& steps, PipeMessageSender sendToService)
    : wxWizardPage(wizard),
      PageTexts(LoadBrandingText(TextId::PersonalEncryptionKey), LoadBrandingText(TextId::TypePassPhraseOrChooseKey)),
      wizard(wizard),
      steps(steps),
      sendToService(std::move(sendToService))
{
    SetBackgroundColour(*wxWHITE);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxWrappingSizer(new wxStaticText(this, wxID_ANY,
                                                     FormatBrandingText(TextId::MakesYourPersonalKeyFromPass,
                                                                        {LoadBrandingText(TextId::ProductName)})),
                                    0),
                0, wxEXPAND | wxALL, 7);
    auto* heading = new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::KeepYourKeySafe));
    heading->SetFont(heading->GetFont().Bold());
    column->Add(heading, 0, wxLEFT | wxRIGHT | wxTOP, 7);
    column->Add(
        new wxWrappingSizer(new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::WritePassPhraseDownOrKeep)), 0),
        0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 7);
    column->AddSpacer(2);
    // wxRB_GROUP opens a group that the key file option, created later without the flag, joins, so
    // choosing one clears the other.
    passphraseOption = new wxRadioButton(this, PassphraseOptionId, LoadBrandingText(TextId::MakeKeyFromThisPassPhrase),
                                         wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    passphraseOption->SetValue(true);
    column->Add(passphraseOption, 0, wxALL, 7);
    passphrase = new PassphraseField(this);
    column->Add(passphrase, 0, wxEXPAND | wxLEFT | wxRIGHT, 7);
    column->Add(7, 7);
    keyFileOption = new wxRadioButton(this, KeyFileOptionId, LoadBrandingText(TextId::TakeKeyFromThisFile));
    column->Add(keyFileOption, 0, wxALL, 7);
    auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
    keyFileField = new wxTextCtrl(this, wxID_ANY);
    // The page starts in pass phrase mode, and SetValue on a radio button sends no event, so the
    // file controls are disabled by hand to match what OnModeChanged would set.
    keyFileField->Disable();
    browseButton = new wxButton(this, BrowseId, LoadBrandingText(TextId::Browse));
    browseButton->Disable();
    fileRow->Add(keyFileField, 1, wxALIGN_CENTRE_VERTICAL);
    fileRow->Add(browseButton, 0, wxLEFT, 7);
    column->Add(fileRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 7);
    column->AddSpacer(2);
    auto* page = new wxBoxSizer(wxVERTICAL);
    page->Add(column, 1, wxEXPAND | wxALL, 7);
    SetSizer(page);

    Bind(wxEVT_RADIOBUTTON, &EncryptionKeyPage::OnModeChanged, this, PassphraseOptionId);
    Bind(wxEVT_RADIOBUTTON, &EncryptionKeyPage::OnModeChanged, this, KeyFileOptionId);
    Bind(wxEVT_BUTTON, &EncryptionKeyPage::OnBrowse, this, BrowseId);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &EncryptionKeyPage::OnPageChanging, this);
}

wxWizardPage* EncryptionKeyPage::GetPrev() const
{
    return steps.GetPrevPage(this);
}

wxWizardPage* EncryptionKeyPage::GetNext() const
{
    return steps.GetNextPage(this);
}

void EncryptionKeyPage::OnModeChanged(wxCommandEvent&)
{
    const bool typed = passphraseOption->GetValue();
    keyFileField->Enable(!typed);
    browseButton->Enable(!typed);
    passphrase->Enable(typed);
}

void EncryptionKeyPage::OnBrowse(wxCommandEvent&)
{
    BrowseKeyFile(nullptr, keyFileField);
}

void EncryptionKeyPage::OnPageChanging(wxWizardEvent& event)
{
    if (!event.GetDirection()) {
        event.Skip();
        return;
    }
    const bool accepted = passphraseOption->GetValue() ? AcceptPassphrase() : AcceptKeyFile();
    if (!accepted) {
        event.Veto();
        return;
    }
    // Asked only after the key was accepted, so that nobody confirms a key that does not exist
    // yet. A No keeps the user on the page with the key still held, and the question returns at
    // the next attempt. After a Yes it is not repeated, even for a different key.
    if (!confirmed) {
        const wxString question =
            FormatBrandingText(TextId::YourFilesWillBeEncryptedWith,
                               {LoadBrandingText(TextId::ProductName), LoadBrandingText(TextId::ProductSupport),
                                LoadBrandingText(TextId::ProductOnlineBackup)});
        if (ShowMessage(wizard, WrapText(this, question, MessageWrapWidth),
                        LoadBrandingText(TextId::PersonalEncryptionKeyCaption), wxYES_NO) != wxID_YES) {
            event.Veto();
            return;
        }
        confirmed = true;
    }
    event.Skip();
}

bool EncryptionKeyPage::AcceptPassphrase()
{
    // Built in a buffer of its own, so that the former key is still there to compare with.
    ByteBuffer newKey(KeyCapacity);
    if (!MakeUserKeyFromPassphrase(passphrase->GetValue(), newKey)) {
        ShowMessage(wizard, LoadBrandingText(TextId::TypePassPhraseToMakeYour), LoadBrandingText(TextId::NoPassPhrase),
                    wxOK | wxICON_WARNING);
        // Without this the key of an earlier pass phrase would remain, and Apply would send it.
        key = ByteBuffer();
        passphrase->SetFocus();
        return false;
    }
    // At the first attempt key is empty, so a newly made key counts as changed. With the same pass
    // phrase again, a user who said Yes to saving is not asked twice, while one who declined is
    // asked anew. A different key read from a file in between also counts as a change.
    const bool changed = !SameBytes(newKey, key);
    // Has to be set before OfferKeyFile, which writes this member to the file.
    key = newKey;
    if (changed || !keyFileOffered)
        return OfferKeyFile();
    return true;
}

bool EncryptionKeyPage::OfferKeyFile()
{
    // An answer given for an earlier key no longer counts. The flag turns true with a Yes and
    // stays so if the file dialog is then cancelled, which does not hold the user on the page.
    keyFileOffered = false;
    if (ShowMessage(wizard, WrapText(this, LoadBrandingText(TextId::SaveKeyMadeFromYourPass), MessageWrapWidth),
                    LoadBrandingText(TextId::SaveKey), wxYES_NO | wxICON_QUESTION) != wxID_YES)
        return true;
    keyFileOffered = true;
    const wxString desktop = wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Desktop);
    wxFileDialog dialog(wizard, LoadBrandingText(TextId::SaveKey), desktop,
                        FormatBrandingText(TextId::KeyKey, {LoadBrandingText(TextId::ProductPrefix)}), AllFiles,
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (GetPrompter().ShowModal(dialog) != wxID_OK || dialog.GetPath().empty())
        return true;
    const auto* bytes = static_cast<const BYTE*>(key.GetData());
    // Made anew for its owner alone, whatever a file of that name allowed.
    if (WriteKeyFile(WindowsPathOf(dialog.GetPath()).ToStdWstring(), KeyFileReaders::Owner,
                     std::vector<BYTE>(bytes, bytes + key.GetDataLen())))
        return true;
    LogSysError("Unable to save the key file %s", dialog.GetPath());
    // The user counts on that copy: stay, and offer the save again at Next.
    keyFileOffered = false;
    ShowMessage(wizard,
                WrapText(this, FormatBrandingText(TextId::KeyCouldNotBeSavedTo, {dialog.GetPath()}), MessageWrapWidth),
                LoadBrandingText(TextId::SaveKey), wxOK | wxICON_ERROR);
    return false;
}

bool EncryptionKeyPage::AcceptKeyFile()
{
    // Emptied first, so that a failed read does not leave the former key for Apply to send.
    key = ByteBuffer();
    return ReadKeyFileField(wizard, keyFileField, key);
}

void EncryptionKeyPage::Apply()
{
    // Without a key, as when this page was never passed, no message goes out instead of one with
    // an empty key.
    if (key.GetDataLen() == 0)
        return;
    sendToService(std::make_unique<EncryptionPipeMessage>(1, key));
}
