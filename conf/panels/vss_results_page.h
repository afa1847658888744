// The system-state restore wizard's last page: what the service stored for
// the VSS restore, per set (its name, its outcome in green or red, a line
// per restore flag) and overall.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/wizard/page_texts.h"

#include <wx/wizard.h>

class VssRestoreSteps;
class wxColour;
class wxTextCtrl;

class ResultsPage : public wxWizardPageSimple, public PageTexts {
public:
    ResultsPage(wxWizard* wizard, VssRestoreSteps& steps);

    wxTextCtrl* GetText() const { return text; }

private:
    void OnPageChanged(wxWizardEvent& event);
    void Append(const wxString& piece, const wxColour& colour);

    VssRestoreSteps& steps;
    wxTextCtrl* text = nullptr;
};
