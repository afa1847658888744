// The proxy dialog: how the service reaches the servers, as a proxy type
// (none, an address, the computer's settings, detection or a script
// address) with proxy authentication. It edits the settings proxytype,
// proxy, proxypacurl, proxyauthtype, proxyuser and proxydomain; the proxy
// password goes to the service over the pipe only, and the dialog never
// holds the stored one: its password field starts with a placeholder that
// means "unchanged" when a password is stored, and empty when none is.
// OK refuses a proxy address that names no proxy the service could use.
// The service takes the proxy from root alone (option_accessors.h): for
// anyone else the controls are closed, and the dialog says why.
//
// One instance may be shown many times: OK confirms the controls' values,
// Cancel brings the controls back to the values last confirmed (except the
// password field). Save writes the controls, not the confirmed values.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/panels/pipe_message_sender.h"

#include <wx/dialog.h>

#include <array>

class wxRadioButton;
class wxTextCtrl;

class ProxyDialog : public wxDialog {
public:
    // sendToService: takes the typed proxy password.
    ProxyDialog(wxWindow* parent, PipeMessageSender sendToService);

    // True when the controls differ from the stored settings (or a password
    // was typed).
    bool IsModified() const;
    // Writes each setting that is neither forced nor read-only, and hands a
    // typed password to the service when authentication 2 is chosen.
    void Save();

    // The proxy type and authentication type the radios select.
    int GetSelectedProxyType() const;
    int GetSelectedAuthType() const;

private:
    void LoadControls();
    void UpdateControls();
    void OnRadio(wxCommandEvent& event);
    void OnButton(wxCommandEvent& event);
    bool IsProxyTypeUsable(int type) const;
    bool IsProxyAddressUsable() const;

    // Indexed by proxy type and by authentication type.
    std::array<wxRadioButton*, 5> typeRadios{};
    std::array<wxRadioButton*, 3> authRadios{};
    wxTextCtrl* proxyField;
    wxTextCtrl* pacField;
    wxTextCtrl* userField;
    wxTextCtrl* passwordField;
    wxTextCtrl* domainField;
    PipeMessageSender sendToService;
    // The password field's text while the password is unchanged.
    wxString unchangedPassword;

    // Confirmed by the last OK; read from the settings at first.
    int proxyType;
    wxString proxy;
    wxString pacUrl;
    int authType;
    wxString domain;
    wxString user;

    wxDECLARE_EVENT_TABLE();
};
