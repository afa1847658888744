// The status application's test build, "vantorstat" in a folder of its own
// beside the tests' branding module: the application as it ships, with a
// prompter that answers from $VANTOR_TEST_ANSWERS (modal results separated
// by ",") and a log $VANTOR_TEST_LOG of what it shows, one line each: its
// prompts (tests/conf/support/recording_prompter.h), "shown <class>" and
// "hidden <class>" for each top-level window shown and hidden. Tests start it with
// tests/conf/support/scripted_utility.h.
#include "status/app/tavro_status.h"
#include "tests/conf/support/recording_prompter.h"

#include <wx/log.h>
#include <wx/window.h>
#include <wx/utils.h>

#include <fstream>
#include <sstream>

namespace {

class ScriptedStatus : public TavroStatus {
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
        prompter.OnPrompt([](const std::string& prompt) { Log(prompt); });
        SetPrompter(&prompter);
        return TavroStatus::OnInit();
    }

    int FilterEvent(wxEvent& event) override
    {
        auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
        if (!window || !window->IsTopLevel())
            return Event_Skip;
        if (event.GetEventType() == wxEVT_SHOW)
            Log((static_cast<wxShowEvent&>(event).IsShown() ? "shown " : "hidden ") + ClassName(*window));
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

wxIMPLEMENT_APP_NO_MAIN(ScriptedStatus);

int main(int argc, char** argv)
{
    return RunStatusApplication(argc, argv);
}
