// scripted_vantorconf: the configuration utility as it ships, with a
// prompter that answers from $VANTOR_TEST_ANSWERS (modal results separated
// by ","), fills the log-in dialog from $VANTOR_TEST_LOGIN ("user|password")
// when set, and keeps a log $VANTOR_TEST_LOG of what it shows, one line
// each: its
// prompts (support/recording_prompter.h), "shown <class>" for each
// top-level window shown, and "page <number>" for each page the main
// window turns to. Tests start it with support/scripted_utility.h.
#include "conf/app/login_dialog.h"
#include "conf/app/tavro_configuration.h"
#include "tests/conf/support/recording_prompter.h"

#include <wx/bookctrl.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <fstream>
#include <sstream>

namespace {

class ScriptedConfiguration : public TavroConfiguration {
public:
    bool OnInit() override
    {
        // The library's own complaints go to standard error: a message box
        // of them at exit would wait for a click nobody makes.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxString answers;
        wxGetEnv("VANTOR_TEST_ANSWERS", &answers);
        std::vector<int> script;
        std::istringstream parts(answers.utf8_string());
        for (std::string part; std::getline(parts, part, ',');)
            script.push_back(std::stoi(part));
        prompter.Answer(script);
        prompter.OnPrompt([this](const std::string& prompt) { Log(prompt); });
        wxString login;
        if (wxGetEnv("VANTOR_TEST_LOGIN", &login)) {
            prompter.OnDialog([login](wxDialog& dialog) {
                if (auto* dialogOfLogin = dynamic_cast<LoginDialog*>(&dialog)) {
                    dialogOfLogin->SetUsername(login.BeforeFirst('|'));
                    dialogOfLogin->SetPassword(login.AfterFirst('|'));
                }
            });
        }
        SetPrompter(&prompter);
        return TavroConfiguration::OnInit();
    }

    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_SHOW) {
            auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
            if (window && window->IsTopLevel() && static_cast<wxShowEvent&>(event).IsShown())
                Log("shown " + ClassName(*window));
        } else if (event.GetEventType() == wxEVT_NOTEBOOK_PAGE_CHANGED) {
            Log("page " + std::to_string(static_cast<wxBookCtrlEvent&>(event).GetSelection()));
        }
        return Event_Skip;
    }

private:
    static void Log(const std::string& line)
    {
        wxString path;
        if (wxGetEnv("VANTOR_TEST_LOG", &path))
            std::ofstream(path.utf8_string(), std::ios::app) << line << std::endl;
    }

    RecordingPrompter prompter;
};

} // namespace

wxIMPLEMENT_APP(ScriptedConfiguration);
