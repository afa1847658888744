/*
 * Builds the share dialog and turns its fields into a path, a qualified account name and a
 * password. OK first parses the server out of the path, because the account name may need it as
 * its prefix, and only then stores the three results. A path that does not parse leaves the
 * results untouched and the dialog open.
 */
#include "conf/app/add_share_dialog.h"

#include "client/desktop/network_connections.h"
#include "client/desktop/prompter.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

wxBEGIN_EVENT_TABLE(AddShareDialog, wxDialog)
    EVT_BUTTON(wxID_OK, AddShareDialog::OnOK)
wxEND_EVENT_TABLE()

bool ParseShareServer(const wxString& path, wxString& server)
{
    if (!path.StartsWith(L"\\\\"))
        return false;
    // The search starts behind the two leading backslashes. For "\\nas\data" it finds 5, and the
    // server is the 3 characters from 2; a result of 2 would mean an empty server name.
    const size_t separator = path.find(L'\\', 2);
    if (separator == wxString::npos || separator <= 2 || separator + 1 >= path.length())
        return false;
    server = path.substr(2, separator - 2);
    return true;
}

wxString QualifyShareUserName(const wxString& server, const wxString& typed)
{
    // The default is put in before the qualification, so an empty field on server "nas" gives
    // "nas\Guest".
    const wxString name = typed.empty() ? wxString(L"Guest") : typed;
    return name.Contains(L"\\") ? name : server + L"\\" + name;
}

AddShareDialog::AddShareDialog(wxWindow* parent, const wxString& path)
    : wxDialog(parent, wxID_ANY, LoadBrandingText(TextId::NetworkShare))
{
    wxArrayString connected;
    // Shares are listed only when the user can choose one; the busy cursor ends with this block.
    if (path.empty()) {
        wxBusyCursor busy;
        ListConnectedNetworkShares(connected);
    }
    shareField = new wxComboBox(this, wxID_ANY, path, wxDefaultPosition, wxDefaultSize, connected, 0,
                                wxDefaultValidator, "share");
    userField = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                               "user");
    passwordField = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD,
                                   wxDefaultValidator, "password");

    auto* intro = new wxStaticText(
        this, wxID_ANY,
        FormatBrandingText(TextId::GiveNetworkShareAndAccountUnder, {LoadBrandingText(TextId::ProductOnlineBackup)}));
    intro->Wrap(FromDIP(400));
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::Share)), 0, wxEXPAND);
    grid->Add(shareField, 0, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::ShareUserName)), 0, wxEXPAND);
    grid->Add(userField, 0, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::SharePassword)), 0, wxEXPAND);
    grid->Add(passwordField, 0, wxEXPAND);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(intro, 0, wxEXPAND | wxALL, 5);
    column->Add(grid, 0, wxEXPAND | wxALL, 5);
    column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    SetSizerAndFit(column);

    if (path.empty()) {
        shareField->SetFocus();
    } else {
        // A disabled field still returns its value, so OnOK reads and checks a given path like a
        // typed one.
        shareField->Disable();
        userField->SetFocus();
    }
}

void AddShareDialog::OnOK(wxCommandEvent& event)
{
    const wxString path = shareField->GetValue();
    wxString server;
    if (!ParseShareServer(path, server)) {
        ShowMessage(this, LoadBrandingText(TextId::GiveShareAsServerShare), LoadBrandingText(TextId::NetworkShare),
                    wxOK | wxICON_INFORMATION);
        // Returning without Skip marks the event as handled, so the stock OK handling does not
        // close the dialog.
        return;
    }
    sharePath = path;
    userName = QualifyShareUserName(server, userField->GetValue());
    password = passwordField->GetValue();
    // Passes the event on to wxDialog's own OK handling, which ends the dialog; the results must
    // be stored before this.
    event.Skip();
}
