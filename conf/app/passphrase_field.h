// A pass phrase entry that is masked unless the user asks to see it: a
// masked single-line field, a multi-line one in its place while the "show"
// check box is ticked, and the check box itself. The typed text moves with
// the switch; the field left behind is emptied.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/panel.h>

class wxCheckBox;
class wxTextCtrl;

class PassphraseField : public wxPanel {
public:
    PassphraseField(wxWindow* parent, const wxString& name = "passphrase");

    // The pass phrase as typed, in whichever field shows it.
    wxString GetValue() const;
    void SetValue(const wxString& passphrase);
    bool IsMasked() const;
    wxCheckBox* GetShowCheckBox() const { return show; }
    // The field in use.
    wxTextCtrl* GetField() const;
    void SetFocus() override;

private:
    void OnShow(wxCommandEvent& event);

    wxTextCtrl* masked;
    wxTextCtrl* shown;
    wxCheckBox* show;
};
