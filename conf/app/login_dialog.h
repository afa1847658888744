// The log-in dialog of the splash screen: the account's user name and
// password, a link to help with the account, and the choice of automatic
// log-in. It only collects and checks the two fields; the splash screen
// sends the log-in. The choice of automatic log-in is stored as soon as the
// box is clicked, whatever the dialog's result. It opens with the focus in
// the first empty field, or, when both are filled (a log-in to try again),
// on the password, selected to be typed anew.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/dialog.h>

class wxCheckBox;
class wxTextCtrl;

class LoginDialog : public wxDialog {
public:
    explicit LoginDialog(wxWindow* parent);

    void SetUsername(const wxString& name);
    void SetPassword(const wxString& text);
    // The fields as entered: nothing is trimmed.
    wxString GetUsername() const;
    wxString GetPassword() const;

    // Ids of the log-in button and the automatic log-in box.
    static constexpr int LoginButtonId = 100;
    static constexpr int AutoLoginId = 101;

private:
    void OnLogin(wxCommandEvent& event);
    void OnAutoLogin(wxCommandEvent& event);
    void OnInitDialog(wxInitDialogEvent& event);

    wxTextCtrl* username;
    wxTextCtrl* password;
    wxCheckBox* autoLogin;

    wxDECLARE_EVENT_TABLE();
};
