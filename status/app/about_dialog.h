// The status application's about box: the branding bitmap beside the
// product name, its version, the account's user, partner, administrator
// and administrator's e-mail address (each only when known; the address as
// a "mailto:" link) and the copyright text, with an OK button.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/dialog.h>

class AboutDialog : public wxDialog {
public:
    explicit AboutDialog(wxWindow* parent);
};
