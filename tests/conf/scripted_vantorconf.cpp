// scripted_vantorconf: the configuration utility as it ships, with the
// scripted prompter and log (support/scripted_program.h), the log-in dialog
// filled from $VANTOR_TEST_LOGIN ("user|password") when set. Its log holds
// its prompts (support/recording_prompter.h), "shown <class>" for each
// top-level window shown, and "page <number>" for each page the main window
// turns to. Tests start it with support/scripted_utility.h.
#include "conf/app/login_dialog.h"
#include "conf/app/tavro_configuration.h"
#include "tests/conf/support/assertion_failures.h"
#include "tests/conf/support/scripted_program.h"

#include <wx/bookctrl.h>
#include <wx/utils.h>

namespace {

class ScriptedConfiguration : public TavroConfiguration {
public:
    bool OnInit() override
    {
        InstallScriptedPrompter(prompter);
        wxString login;
        if (wxGetEnv("VANTOR_TEST_LOGIN", &login)) {
            prompter.OnDialog([login](wxDialog& dialog) {
                if (auto* dialogOfLogin = dynamic_cast<LoginDialog*>(&dialog)) {
                    dialogOfLogin->SetUsername(login.BeforeFirst('|'));
                    dialogOfLogin->SetPassword(login.AfterFirst('|'));
                }
            });
        }
        const bool started = TavroConfiguration::OnInit();
        EndProgramOnAssertions();
        return started;
    }

    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_SHOW) {
            auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
            if (window && window->IsTopLevel() && static_cast<wxShowEvent&>(event).IsShown())
                LogScriptedLine("shown " + ClassName(*window));
        } else if (event.GetEventType() == wxEVT_NOTEBOOK_PAGE_CHANGED) {
            LogScriptedLine("page " + std::to_string(static_cast<wxBookCtrlEvent&>(event).GetSelection()));
        }
        return Event_Skip;
    }

private:
    RecordingPrompter prompter;
};

} // namespace

wxIMPLEMENT_APP(ScriptedConfiguration);
