// The set-up wizard's first page: the account's user name and password,
// sent to the service in a log-in request when Next is pressed. The page
// stays until the service's answer arrives (ConfigWizard passes it on);
// a success moves the wizard on by itself and tells the wizard whether the
// account must still choose its encryption, or lacks its own key here.
// Once logged in, Next passes without a new log-in.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/panels/pipe_message_sender.h"
#include "conf/wizard/page_texts.h"

#include <wx/wizard.h>

class ProgressSpinner;
class SetupSteps;
class wxCheckBox;
class wxCommandEvent;
class wxLoginResultEvent;
class wxStaticText;
class wxTextCtrl;

class LoginWizardPage : public wxWizardPage, public PageTexts {
public:
    LoginWizardPage(wxWizard* wizard, SetupSteps& steps, PipeMessageSender sendToService);

    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override;
    // Next pressed: true only once logged in; otherwise checks the fields
    // and sends the log-in, and the page stays.
    bool Validate() override;
    // False when the request was not handed to the pipe.
    bool SendLogin();
    // The service's answer, or one made here when the service is away.
    void OnLoginResult(wxLoginResultEvent& event);

    bool IsEncryptionChoiceNeeded() const { return encryptionChoiceNeeded; }
    bool IsKeyMissing() const { return keyMissing; }
    bool IsLoggedIn() const { return loggedIn; }
    wxTextCtrl* GetUserNameField() const { return userNameField; }
    wxTextCtrl* GetPasswordField() const { return passwordField; }
    wxStaticText* GetStatusText() const { return statusText; }

private:
    void OnAutoLoginClicked(wxCommandEvent& event);
    // Fields and Next usable again after a failed log-in.
    void EnableInput(bool enable);

    wxWizard* wizard;
    SetupSteps& steps;
    PipeMessageSender sendToService;
    wxTextCtrl* userNameField;
    wxTextCtrl* passwordField;
    wxCheckBox* autoLogin;
    ProgressSpinner* spinner;
    wxStaticText* statusText;
    bool encryptionChoiceNeeded = true;
    bool keyMissing = false;
    bool loggedIn = false;
};
