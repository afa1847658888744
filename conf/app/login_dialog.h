// The log-in dialog of the splash screen: the account's user name and
// password. This is its first form, with the two fields and the buttons;
// the branding bitmap, the help link and the automatic log-in choice come
// with the dialogs' own work.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/dialog.h>

class wxTextCtrl;

class LoginDialog : public wxDialog {
public:
    explicit LoginDialog(wxWindow* parent);

    void SetUsername(const wxString& name);
    wxString GetUsername() const;
    wxString GetPassword() const;

private:
    void OnLogin(wxCommandEvent& event);

    wxTextCtrl* username;
    wxTextCtrl* password;
};
