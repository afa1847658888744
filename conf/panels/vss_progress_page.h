// The system-state restore wizard's third page: starts the stored VSS
// restore (pipe code 85) and follows it: code 87 moves the gauge, code 86
// (the end) moves the wizard on to the results. Without a stored request
// or a service connection it says the restore could not start and offers
// only Cancel. Cancel while the restore runs asks the service to stop it
// (code 86).
//
// Thread-safety: on the GUI thread only; pipe messages arrive as events the
// pipe thread queued for the page while it listens.
#pragma once

#include "conf/wizard/page_texts.h"

#include <wx/wizard.h>

class ConfigPipeClientThread;
class VssRestoreSteps;
class wxGauge;
class wxPipeMessageEvent;
class wxStaticText;

class ProgressPage : public wxWizardPageSimple, public PageTexts {
public:
    ProgressPage(wxWizard* wizard, VssRestoreSteps& steps);
    ~ProgressPage() override;

    bool IsListening() const { return listening; }
    wxGauge* GetGauge() const { return gauge; }
    wxStaticText* GetText() const { return text; }

private:
    void OnPageChanged(wxWizardEvent& event);
    void OnPipeMessage(wxPipeMessageEvent& event);
    void OnCancel(wxWizardEvent& event);
    void StopListening();

    wxWizard* wizard;
    VssRestoreSteps& steps;
    // Kept here: the page may outlive the wizard's own members.
    ConfigPipeClientThread* pipe;
    wxStaticText* text = nullptr;
    wxGauge* gauge = nullptr;
    bool listening = false;
};
