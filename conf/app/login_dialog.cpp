#include "conf/app/login_dialog.h"

#include "client/desktop/branding_images.h"
#include "runtime/branding/branding_library.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

constexpr int LoginButtonId = 100;

} // namespace

LoginDialog::LoginDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, FormatBrandingText(1375, {LoadBrandingText(1002)})),
      username(new wxTextCtrl(this, wxID_ANY)),
      password(new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD))
{
    SetIcons(LoadBrandingIconBundle());
    auto* login = new wxButton(this, LoginButtonId, LoadBrandingText(1381));
    login->SetDefault();
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(login);
    buttons->Add(new wxButton(this, wxID_CANCEL, LoadBrandingText(1326)), 0, wxLEFT, 7);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, LoadBrandingText(1376)), 0, wxEXPAND);
    column->Add(username, 0, wxEXPAND | wxTOP, 5);
    column->Add(new wxStaticText(this, wxID_ANY, LoadBrandingText(1377)), 0, wxEXPAND | wxTOP, 7);
    column->Add(password, 0, wxEXPAND | wxTOP, 5);
    column->Add(buttons, 0, wxEXPAND | wxTOP, 10);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(column, 1, wxEXPAND | wxALL, 7);
    SetSizerAndFit(outer);
    Centre(wxBOTH);
    Bind(wxEVT_BUTTON, &LoginDialog::OnLogin, this, LoginButtonId);
}

void LoginDialog::SetUsername(const wxString& name)
{
    username->SetValue(name);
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
    if (!username->IsEmpty() && !password->IsEmpty())
        EndModal(wxID_OK);
}
