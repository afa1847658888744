/*
 * Builds the wizard's log-in form and runs one log-in at a time against the service. Validate
 * checks both fields, locks them and has SendLogin send the request, yet returns false, because
 * the answer comes later as an event. OnLoginResult takes that answer, or one Validate makes
 * itself when sending fails, and either records the account's state and moves the wizard on, or
 * unlocks the form for another try. The password field's enabled state doubles as the mark of a
 * request in flight, and loggedIn lets later presses of Next through.
 */
#include "conf/wizard/login_wizard_page.h"

#include "client/desktop/prompter.h"
#include "client/pipe/pipe_events.h"
#include "client/settings/option_accessors.h"
#include "conf/app/error_dialog.h"
#include "conf/app/hyper_link.h"
#include "conf/app/progress_spinner.h"
#include "conf/app/string_wrapper.h"
#include "conf/app/wrapping_sizer.h"
#include "conf/wizard/setup_steps.h"
#include "conf/wizard/side_column.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/user_info.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>

namespace {

constexpr int AutoLoginId = 101;
constexpr int MessageWrapWidth = 250;
constexpr size_t PasswordCapacity = 1024;
// Blanks still take up width in the centred status row, where an empty label would take none.
const wxString IdleStatus(18, ' ');

// The branding module's partner id (data 53/6000 of 4 bytes), else -1.
int BrandingPartnerId()
{
    const void* data = nullptr;
    DWORD size = 0;
    // The size is checked last, once the load has filled it in; a resource of another length
    // counts as no partner id, so the copy below reads exactly 4 bytes.
    if (!GetBrandingLibrary() || !LoadBrandingResource(53, 6000, &data, &size) || size != 4)
        return -1;
    std::int32_t value;
    // Copied as bytes, because a pointer into resource data need not be aligned for a 32-bit
    // integer.
    std::memcpy(&value, data, sizeof value);
    return value;
}

wxStaticText* BoldText(wxWindow* parent, const wxString& label)
{
    auto* text = new wxStaticText(parent, wxID_ANY, label);
    text->SetFont(text->GetFont().Bold());
    return text;
}

} // namespace

// The parameters hide the members of the same name, so in this body sendToService would mean the
// parameter that has already been moved from.
LoginWizardPage::LoginWizardPage(wxWizard* wizard, SetupSteps& steps, PipeMessageSender sendToService)
    : wxWizardPage(wizard),
      PageTexts(LoadBrandingText(TextId::LogInToYourAccount), LoadBrandingText(TextId::EnterUserNameAndPasswordOf)),
      wizard(wizard),
      steps(steps),
      sendToService(std::move(sendToService))
{
    SetBackgroundColour(*wxWHITE);
    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(
        new wxWrappingSizer(new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::LogInWithYourAccountTo)), 0), 0,
        wxEXPAND);
    auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
    nameRow->Add(BoldText(this, wxString(LoadBrandingText(TextId::NewHere)) + " "));
    nameRow->Add(new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::CreateAccountWithLinkBelow)));
    content->Add(nameRow);
    content->Add(BoldText(this, LoadBrandingText(TextId::UserName)), 0, wxTOP, 7);
    userNameField = new wxTextCtrl(this, wxID_ANY, GetUsername());
    content->Add(userNameField, 0, wxEXPAND | wxTOP, 3);
    content->Add(BoldText(this, LoadBrandingText(TextId::Password)), 0, wxTOP, 7);
    passwordField = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    content->Add(passwordField, 0, wxEXPAND | wxTOP, 3);
    // EnableInput leaves this box alone, so it can be changed while a log-in is in flight;
    // OnAutoLoginClicked stores each click at once, whatever becomes of the log-in.
    autoLogin = new wxCheckBox(this, AutoLoginId, LoadBrandingText(TextId::LogInAutomatically));
    autoLogin->SetValue(GetAutoLogin());
    content->Add(autoLogin, 0, wxTOP | wxBOTTOM, 10);
    content->AddStretchSpacer(1);
    auto* statusRow = new wxBoxSizer(wxHORIZONTAL);
    spinner = new ProgressSpinner(this);
    statusText = new wxStaticText(this, wxID_ANY, IdleStatus);
    statusRow->Add(spinner, 0, wxALIGN_CENTRE_VERTICAL);
    statusRow->Add(statusText, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 7);
    content->Add(statusRow, 0, wxALIGN_CENTRE_HORIZONTAL);
    content->AddStretchSpacer(1);
    auto* link = new wxHyperLink(this, wxID_ANY, LoadBrandingText(TextId::CreateAccount));
    link->SetURL(LoadBrandingText(TextId::SignupUrl));
    content->Add(link);
    content->AddStretchSpacer(1);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // Content of proportion 4 between two spacers of 1 gets about 4/6 of the width beside the side
    // column.
    AddSideColumnRow(this, row, {3004, 4003, 5102}, content, 4);
    SetSizer(row);
    Bind(wxEVT_CHECKBOX, &LoginWizardPage::OnAutoLoginClicked, this, AutoLoginId);
}

wxWizardPage* LoginWizardPage::GetPrev() const
{
    return nullptr;
}

wxWizardPage* LoginWizardPage::GetNext() const
{
    // Looked up on each call rather than fixed at construction, because the chain of pages is
    // dynamic.
    return steps.GetNextPage(this);
}

bool LoginWizardPage::Validate()
{
    if (loggedIn)
        return true;
    // A log-in in flight.
    if (!passwordField->IsEnabled())
        return false;
    if (userNameField->GetValue().empty()) {
        ShowMessage(wizard, LoadBrandingText(TextId::TypeUserNameOfYourAccount), LoadBrandingText(TextId::NoUserName),
                    wxOK | wxICON_ERROR);
        userNameField->SetFocus();
        return false;
    }
    if (passwordField->GetValue().empty()) {
        ShowMessage(wizard, LoadBrandingText(TextId::TypePasswordOfYourAccount), LoadBrandingText(TextId::NoPassword),
                    wxOK | wxICON_ERROR);
        passwordField->SetFocus();
        return false;
    }
    // Locked before the request goes out: from here a second press of Next ends at the check above
    // instead of sending another log-in.
    EnableInput(false);
    spinner->Start();
    statusText->SetLabel(LoadBrandingText(TextId::LoggingIn));
    // A request that was not sent gets no answer, so one is made here; it takes the ordinary
    // failure path, which shows the error and unlocks the form.
    if (!SendLogin()) {
        wxLoginResultEvent local(0, 0, ResultCode::LoginServiceUnreachable, EncryptionType::NotChosen);
        OnLoginResult(local);
    }
    return false;
}

bool LoginWizardPage::SendLogin()
{
    SetPartnerId(BrandingPartnerId());
    // The converted bytes may live in the string they came from: it must outlast them.
    const wxString text = passwordField->GetValue();
    const wxScopedCharBuffer utf8 = text.utf8_str();
    ByteBuffer password(PasswordCapacity);
    // The length counts UTF-8 bytes, not characters: a password of one "é" adds 2 bytes.
    password.AppendData(utf8.data(), utf8.length());
    return sendToService(
        std::make_unique<LoginPipeMessage>(userNameField->GetValue(), password, true));
}

void LoginWizardPage::EnableInput(bool enable)
{
    steps.GetNextButton()->Enable(enable);
    userNameField->Enable(enable);
    passwordField->Enable(enable);
}

void LoginWizardPage::OnLoginResult(wxLoginResultEvent& event)
{
    const std::int32_t result = event.GetResult();
    // This result changes nothing on the page, so a form locked for a log-in stays locked until
    // another result arrives.
    if (result == ResultCode::LoginNotAutomatic)
        return;
    if (result == ResultCode::Ok) {
        spinner->StopDone();
        statusText->SetLabel(LoadBrandingText(TextId::LoggedIn));
        SetPartnerName(wxString());
        SetAdminName(wxString());
        SetAdminEmail(wxString());
        loggedIn = true;
        const std::int32_t encryption = event.GetEncryptionType();
        // A missing key sets both flags: UserKeyMissing gives true and true, NotChosen true and
        // false, other types false and false. They are set before the next page is asked for, as
        // the chain may depend on them.
        encryptionChoiceNeeded =
            encryption == EncryptionType::NotChosen || encryption == EncryptionType::UserKeyMissing;
        keyMissing = encryption == EncryptionType::UserKeyMissing;
        if (keyMissing)
            ShowMessage(wizard,
                        WrapText(this,
                                 FormatBrandingText(TextId::ThisComputerLacksPersonalEncryptionKey,
                                                    {LoadBrandingText(TextId::ProductName)}),
                                 MessageWrapWidth),
                        LoadBrandingText(TextId::EncryptionKeyMissing), wxOK | wxICON_WARNING);
        // Fields stay disabled: the account is logged in.
        steps.GetNextButton()->Enable();
        // Next is enabled before the move and not after it, since all pages share the button and
        // the page shown may turn it off again, as ScanPage does while the scan is not done.
        wizard->ShowPage(steps.GetNextPage(this), true);
        return;
    }
    // Unlocked before the focus is set at the end, since a disabled field cannot take it.
    EnableInput(true);
    loggedIn = false;
    if (result == ResultCode::DuplicateMachineId) {
        ShowMessage(wizard, LoadBrandingText(TextId::ThisComputerIsRegisteredToAnother),
                    LoadBrandingText(TextId::ComputerAlreadyRegistered), wxOK | wxICON_INFORMATION);
    } else if (result == ResultCode::UserNotFound || result == ResultCode::InvalidPassword) {
        ShowMessage(wizard, LoadBrandingText(TextId::UserNameOrPasswordIsWrong), LoadBrandingText(TextId::LogInFailed),
                    wxOK | wxICON_INFORMATION);
    } else {
        ErrorDialog dialog(wizard, sendToService, result);
        GetPrompter().ShowModal(dialog);
    }
    spinner->StopIdle();
    statusText->SetLabel(IdleStatus);
    // The fields lost the focus when they were disabled: what the user
    // types next is the next try of the password.
    passwordField->SetFocus();
    passwordField->SelectAll();
}

void LoginWizardPage::OnAutoLoginClicked(wxCommandEvent& event)
{
    SetAutoLogin(event.IsChecked());
}
