// The status application's test build, "vantorstat" in a folder of its own
// beside the tests' branding module: the application as it ships, with the
// scripted prompter and log (tests/conf/support/scripted_program.h), one
// line each: its prompts (tests/conf/support/recording_prompter.h), "shown
// <class>" and "hidden <class>" for each top-level window shown and hidden.
// Tests start it with tests/conf/support/scripted_utility.h.
#include "status/app/tavro_status.h"
#include "tests/conf/support/assertion_failures.h"
#include "tests/conf/support/scripted_program.h"

#include <wx/window.h>

namespace {

class ScriptedStatus : public TavroStatus {
public:
    bool OnInit() override
    {
        InstallScriptedPrompter(prompter);
        const bool started = TavroStatus::OnInit();
        EndProgramOnAssertions();
        return started;
    }

    int FilterEvent(wxEvent& event) override
    {
        auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
        if (!window || !window->IsTopLevel())
            return Event_Skip;
        if (event.GetEventType() == wxEVT_SHOW)
            LogScriptedLine((static_cast<wxShowEvent&>(event).IsShown() ? "shown " : "hidden ") + ClassName(*window));
        return Event_Skip;
    }

private:
    RecordingPrompter prompter;
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(ScriptedStatus);

int main(int argc, char** argv)
{
    return RunStatusApplication(argc, argv);
}
