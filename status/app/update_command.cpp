/*
 * Vets the command line of an announced update and starts the update with elevated rights.
 * CheckUpdateCommand splits the command, has the program at its head checked against the key, then
 * compares the whole command with the manifest that check filled in, and hands back only the
 * program's path. RunElevatedUpdate turns this path and the helper's into POSIX form for pkexec,
 * and a process object stays behind to log a bad exit.
 */
#include "status/app/update_command.h"

#include "platform/drives/drive_map.h"
#include "platform/process/command_line_arguments.h"
#include "runtime/log/log.h"
#include "runtime/updates/downloaded_update.h"

#include <wx/process.h>
#include <wx/utils.h>

#include <string>
#include <vector>

namespace {

wxString Refuse(const wxString& command, const wxString& reason)
{
    LogError("Not running update command %s: %s", command, reason);
    return wxString();
}

class UpdateProcess : public wxProcess {
public:
    explicit UpdateProcess(const wxString& command) : command(command) {}
    void OnTerminate(int, int status) override
    {
        // pkexec ends with 126 or 127 when no authorization was had, and
        // its start with 255 when there is no pkexec.
        if (status != 0)
            LogError("Unable to run update command %s: exit code %d", command, status);
        // Nobody keeps a pointer to a started process object, so it frees itself once its child
        // has ended.
        delete this;
    }

private:
    wxString command;
};

} // namespace

wxString CheckUpdateCommand(const wxString& command, const wxString& keyPath)
{
    const std::vector<std::wstring> arguments = SplitCommandLine(command.ToStdWstring());
    if (arguments.empty())
        return Refuse(command, "no program");
    const wxString program = arguments[0];
    CheckedUpdate update;
    wxString reason;
    if (!CheckDownloadedUpdate(program, keyPath, update, reason))
        return Refuse(command, reason);
    if (!IsSignedUpdateCommand(command, program, update.manifest))
        return Refuse(command, "its arguments are not the signed ones");
    return program;
}

bool RunElevatedUpdate(const wxString& helperPath, const wxString& update, const wxString& command)
{
    std::string helper;
    std::string program;
    if (!ToPosixPath(helperPath.ToStdWstring(), helper) || !ToPosixPath(update.ToStdWstring(), program)) {
        LogSysError("Unable to run update command %s", command);
        return false;
    }
    const std::vector<wxString> texts{"pkexec", wxString::FromUTF8(helper), wxString::FromUTF8(program)};
    // These pointers borrow the characters of the strings in texts, so texts must stay alive and
    // unchanged until wxExecute returns.
    std::vector<const wchar_t*> pointers;
    for (const wxString& text : texts)
        pointers.push_back(text.wc_str());
    pointers.push_back(nullptr);
    auto* process = new UpdateProcess(command);
    // With zero or less nothing was started, so OnTerminate will not free the object and it is
    // deleted here.
    if (wxExecute(pointers.data(), wxEXEC_ASYNC, process) <= 0) {
        delete process;
        LogSysError("Unable to run update command %s", command);
        return false;
    }
    return true;
}
