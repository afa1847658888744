// The encryption dialog of the splash screen, opened when the account has
// no encryption chosen yet or this machine lacks the user's own key. This
// is its first form: the explanation and Cancel, which ends the utility.
// Choosing the default or an own key, and sending the choice, come with the
// dialogs' own work; until then no choice can be made here.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/dialog.h>

class EncryptionDialog : public wxDialog {
public:
    EncryptionDialog(wxWindow* parent, bool userKeyMissing);
};
