// The status application's alerts: kind 0, the account is over its quota
// (with a box that stops the warning: options.quotawarn, written at once);
// any other kind, no backup for the warning days.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/dialog.h>

class wxCheckBox;

class AlertBox : public wxDialog {
public:
    static constexpr int QuotaAlert = 0;
    static constexpr int NoRecentBackupAlert = 1;
    static constexpr int DontWarnAgainId = 100;

    AlertBox(wxWindow* parent, int kind);

private:
    void OnDontWarnAgain(wxCommandEvent& event);

    int kind;
    wxCheckBox* dontWarnAgain = nullptr;
};
