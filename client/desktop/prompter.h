// Every modal message box, dialog and wizard of the desktop programs (and
// the message boxes of the modules they load) goes through the process's
// prompter, so that tests can answer them without a modal loop: the
// default one shows them, a test installs one that records and answers.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/string.h>

class wxDialog;
class wxWindow;
class wxWizard;
class wxWizardPage;

class Prompter {
public:
    virtual ~Prompter() = default;

    // The dialog's modal result (wxID_OK, wxID_CANCEL, wxID_YES, ...).
    virtual int ShowModal(wxDialog& dialog);
    // True when the wizard was completed.
    virtual bool RunWizard(wxWizard& wizard, wxWizardPage* firstPage);
};

// The installed prompter; the default one unless a test set another.
Prompter& GetPrompter();
// Installs prompter (not owned), or the default one again for null.
void SetPrompter(Prompter* prompter);

// A message dialog (wxMessageDialog with style: buttons, icon, default
// button, centring) through the prompter; its result as for ShowModal.
int ShowMessage(wxWindow* parent, const wxString& message, const wxString& caption, long style);
