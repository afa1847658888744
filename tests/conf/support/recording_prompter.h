// A prompter for tests: records each message box as "message <caption>|<text>",
// each other dialog as "dialog <class>|<title>" and each wizard as
// "wizard <title>", and answers in order from a script, then with
// wxID_CANCEL (a wizard counts as completed for wxID_OK).
#pragma once

#include "client/desktop/prompter.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

class wxObject;

class RecordingPrompter : public Prompter {
public:
    int ShowModal(wxDialog& dialog) override;
    bool RunWizard(wxWizard& wizard, wxWizardPage* firstPage) override;

    void Answer(std::vector<int> answers) { script.assign(answers.begin(), answers.end()); }
    // Called with each dialog before it is answered (to fill in fields, ...).
    void OnDialog(std::function<void(wxDialog&)> handler) { dialogHandler = std::move(handler); }
    // Called with each record as it is made.
    void OnPrompt(std::function<void(const std::string&)> handler) { promptHandler = std::move(handler); }
    const std::vector<std::string>& Prompts() const { return prompts; }

private:
    int NextAnswer();
    void Record(const std::string& prompt);

    std::deque<int> script;
    std::function<void(wxDialog&)> dialogHandler;
    std::function<void(const std::string&)> promptHandler;
    std::vector<std::string> prompts;
};

// The class of object as the compiler names it ("LoginDialog").
std::string ClassName(const wxObject& object);
