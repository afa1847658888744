/*
 * Collects a user name and a password in a modal dialog. The caller may fill the fields first
 * through the setters; OnInitDialog then places the focus by what they hold. OnLogin refuses an
 * empty field and otherwise ends the dialog with wxID_OK, after which the caller reads the
 * getters. The automatic log-in box is separate from that result: it starts from the stored
 * setting, and OnAutoLogin writes each click back, so Cancel does not undo it.
 */
#include "conf/app/login_dialog.h"

#include "client/desktop/branding_images.h"
#include "client/desktop/prompter.h"
#include "client/settings/option_accessors.h"
#include "conf/app/hyper_link.h"
#include "client/desktop/launch_url.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// The log-in button has its own id rather than wxID_OK, so the toolkit's standard OK handling does
// not close the dialog and the checks in OnLogin cannot be passed by.
wxBEGIN_EVENT_TABLE(LoginDialog, wxDialog)
    EVT_BUTTON(LoginDialog::LoginButtonId, LoginDialog::OnLogin)
    EVT_CHECKBOX(LoginDialog::AutoLoginId, LoginDialog::OnAutoLogin)
    EVT_INIT_DIALOG(LoginDialog::OnInitDialog)
wxEND_EVENT_TABLE()

LoginDialog::LoginDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, FormatBrandingText(TextId::LogInTitle, {LoadBrandingText(TextId::ProductName)})),
      username(new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                              "username")),
      password(new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD,
                              wxDefaultValidator, "password")),
      autoLogin(new wxCheckBox(this, AutoLoginId, LoadBrandingText(TextId::LoginDialogAutomatically)))
{
    SetIcons(LoadBrandingIconBundle());
    SetBackgroundColour(*wxWHITE);
    autoLogin->SetValue(GetAutoLogin());

    // Tab follows the order of creation: made after the two fields and the box, the link comes
    // after them, although it is laid out to their left.
    auto* help = new wxHyperLink(this, wxID_ANY, LoadBrandingText(TextId::ForgotYourPassword));
    help->SetURL(
        FormatBrandingAddress(TextId::ProductAccountFromUrl, {LoadBrandingText(TextId::SupportProductDetailsUrl)}));
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticBitmap(this, wxID_ANY, LoadBrandingBitmap(3000)));
    left->Add(help, 0, wxALIGN_CENTRE_HORIZONTAL);
    left->AddStretchSpacer();

    auto* login = new wxButton(this, LoginButtonId, LoadBrandingText(TextId::LogInButton));
    // As the default button it is pressed by Enter from within the text fields.
    login->SetDefault();
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(login);
    buttons->Add(new wxButton(this, wxID_CANCEL, LoadBrandingText(TextId::Cancel)), 0, wxLEFT, 7);

    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::UserName)), 0, wxEXPAND);
    right->Add(username, 0, wxEXPAND | wxTOP, 5);
    right->Add(new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::LoginDialogPassword)), 0, wxEXPAND | wxTOP, 7);
    right->Add(password, 0, wxEXPAND | wxTOP, 5);
    right->Add(autoLogin, 0, wxTOP | wxBOTTOM, 10);
    right->AddStretchSpacer();
    right->Add(buttons, 0, wxEXPAND);

    auto* outer = new wxBoxSizer(wxHORIZONTAL);
    outer->Add(left, 0, wxEXPAND | wxALL, 7);
    // Proportion 1 gives extra width to the column with the fields; the picture's column keeps its
    // own width.
    outer->Add(right, 1, wxEXPAND | wxRIGHT | wxTOP | wxBOTTOM, 7);
    SetSizerAndFit(outer);
    SetMinSize(GetSize());
    Centre(wxBOTH);
}

void LoginDialog::SetUsername(const wxString& name)
{
    username->SetValue(name);
}

void LoginDialog::SetPassword(const wxString& text)
{
    password->SetValue(text);
}

void LoginDialog::OnInitDialog(wxInitDialogEvent& event)
{
    // Skipping lets the toolkit's own dialog initialisation run as well.
    event.Skip();
    if (username->IsEmpty()) {
        username->SetFocus();
        return;
    }
    // Reached when a user name is present. With an empty password the selection is simply empty.
    password->SetFocus();
    password->SelectAll();
}

wxString LoginDialog::GetUsername() const
{
    return username->GetValue();
}

wxString LoginDialog::GetPassword() const
{
    return password->GetValue();
}

void LoginDialog::OnLogin(wxCommandEvent&)
{
    // Emptiness is tested without trimming, so a field holding a single blank passes and is
    // returned as it is.
    if (username->IsEmpty()) {
        ShowMessage(this, LoadBrandingText(TextId::TypeUserNameOfYourAccount), LoadBrandingText(TextId::NoUserName),
                    wxOK | wxICON_ERROR);
        username->SetFocus();
    } else if (password->IsEmpty()) {
        ShowMessage(this, LoadBrandingText(TextId::TypePasswordOfYourAccount), LoadBrandingText(TextId::NoPassword),
                    wxOK | wxICON_ERROR);
        password->SetFocus();
    } else if (IsModal()) {
        // A second press queued behind the first finds the dialog ended.
        EndModal(wxID_OK);
    }
}

void LoginDialog::OnAutoLogin(wxCommandEvent& event)
{
    SetAutoLogin(event.IsChecked());
}
