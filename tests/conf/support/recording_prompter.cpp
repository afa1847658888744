/*
 * Answers dialogs and wizards without showing them: each request is turned into a text and kept,
 * and the next scripted answer is returned.
 */
#include "tests/conf/support/recording_prompter.h"

#include <cxxabi.h>
#include <wx/msgdlg.h>
#include <wx/wizard.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

std::string ClassName(const wxObject& object)
{
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status), std::free);
    // A type name such as "11LoginDialog" becomes "LoginDialog"; one that cannot be demangled is
    // returned as the compiler wrote it.
    return status == 0 && name ? name.get() : typeid(object).name();
}

int RecordingPrompter::NextAnswer()
{
    if (script.empty())
        return wxID_CANCEL;
    const int answer = script.front();
    script.pop_front();
    return answer;
}

void RecordingPrompter::Record(const std::string& prompt)
{
    prompts.push_back(prompt);
    if (promptHandler)
        promptHandler(prompt);
}

int RecordingPrompter::ShowModal(wxDialog& dialog)
{
    if (auto* message = dynamic_cast<wxMessageDialog*>(&dialog))
        Record("message " + message->GetTitle().utf8_string() + "|" + message->GetMessage().utf8_string());
    else
        Record("dialog " + ClassName(dialog) + "|" + dialog.GetTitle().utf8_string());
    // Runs before the answer is taken, so the handler can still set the script through Answer.
    if (dialogHandler)
        dialogHandler(dialog);
    return NextAnswer();
}

bool RecordingPrompter::RunWizard(wxWizard& wizard, wxWizardPage*)
{
    Record("wizard " + wizard.GetTitle().utf8_string());
    return NextAnswer() == wxID_OK;
}
