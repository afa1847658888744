// The network share dialog: a share's path ("\\server\share") and the
// account under which the service may reach it. Opened empty it offers the
// current user's connected shares; opened with a share's path it changes
// only that share's account. The dialog stores and sends nothing: its
// caller hands the results to the application's network share list, which
// gives the password to the service over the pipe only.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/dialog.h>

class wxComboBox;
class wxTextCtrl;

// True when path is "\\server\" with a server name and at least one more
// character; server is then the name as written.
bool ParseShareServer(const wxString& path, wxString& server);
// The account for a share of server: the typed name, "Guest" when none, and
// qualified with the server when it names no domain ("admin" is
// "server\admin", "DOM\admin" stays).
wxString QualifyShareUserName(const wxString& server, const wxString& typed);

class AddShareDialog : public wxDialog {
public:
    // sharePath: the share whose account changes; empty for a new share.
    AddShareDialog(wxWindow* parent, const wxString& sharePath);

    // The results once the dialog ended with OK; empty before.
    const wxString& GetSharePath() const { return sharePath; }
    const wxString& GetUserName() const { return userName; }
    const wxString& GetPassword() const { return password; }

private:
    void OnOK(wxCommandEvent& event);

    wxComboBox* shareField;
    wxTextCtrl* userField;
    wxTextCtrl* passwordField;
    wxString sharePath;
    wxString userName;
    wxString password;

    wxDECLARE_EVENT_TABLE();
};
