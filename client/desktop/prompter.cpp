/*
 * Keeps one replaceable prompter for the process; ShowMessage builds its dialog here and leaves
 * showing it to whichever prompter is installed.
 */
#include "client/desktop/prompter.h"

#include <wx/msgdlg.h>
#include <wx/wizard.h>

namespace {

Prompter defaultPrompter;
Prompter* installedPrompter = &defaultPrompter;

} // namespace

int Prompter::ShowModal(wxDialog& dialog)
{
    return dialog.ShowModal();
}

bool Prompter::RunWizard(wxWizard& wizard, wxWizardPage* firstPage)
{
    return wizard.RunWizard(firstPage);
}

Prompter& GetPrompter()
{
    return *installedPrompter;
}

void SetPrompter(Prompter* prompter)
{
    // Only the pointer is kept, so a prompter must be replaced here before it is destroyed.
    installedPrompter = prompter ? prompter : &defaultPrompter;
}

int ShowMessage(wxWindow* parent, const wxString& message, const wxString& caption, long style)
{
    wxMessageDialog dialog(parent, message, caption, style);
    return GetPrompter().ShowModal(dialog);
}
