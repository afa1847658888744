/*
 * Links a scripted program to its test by environment variables: answers are read once at
 * start-up, prompts go to the log.
 */
#include "tests/conf/support/scripted_program.h"

#include <wx/log.h>
#include <wx/utils.h>

#include <fstream>
#include <sstream>
#include <vector>

void InstallScriptedPrompter(RecordingPrompter& prompter)
{
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxString answers;
    wxGetEnv("VANTOR_TEST_ANSWERS", &answers);
    std::vector<int> script;
    std::istringstream parts(answers.utf8_string());
    // Without the variable the text is empty, no part is read and the script stays empty.
    for (std::string part; std::getline(parts, part, ',');)
        script.push_back(std::stoi(part));
    prompter.Answer(script);
    prompter.OnPrompt(LogScriptedLine);
    SetPrompter(&prompter);
}

void LogScriptedLine(const std::string& line)
{
    wxString path;
    if (wxGetEnv("VANTOR_TEST_LOG", &path))
        std::ofstream(path.utf8_string(), std::ios::app) << line << std::endl;
}
