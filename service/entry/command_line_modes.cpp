/*
 * Picks the handler for the mode in argv[1] by a chain of case-blind comparisons and returns its
 * result as the exit code. Handlers that need the running service wrap the request in pipe
 * messages and turn the send's success into 0 or an error number; the others do their work in this
 * process. Argument counts include the program name and the mode, so a mode with one operand
 * expects three.
 */
#include "service/entry/command_line_modes.h"

#include "platform/files/path_names.h"
#include "runtime/log/log.h"
#include "runtime/security/user_admin.h"
#include "runtime/settings/user_info.h"
#include "service/app/base_library_start.h"
#include "service/app/secure_service_access.h"
#include "service/entry/console_mode.h"
#include "service/entry/one_file_restore.h"
#include "service/entry/service_pipe_client.h"
#include "service/idle/session_idle_reporter.h"
#include "vss/diagnostics/vss_info_report.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>

namespace {

constexpr unsigned long kCancelTimeout = 5000;

bool Is(const std::wstring& argument, const wchar_t* option)
{
    return wxString(argument).IsSameAs(option, false);
}

// 0 means that the message was sent, not that the service has carried it out.
int SendCommand(PipeMessageCode code)
{
    return SendMessageToService(std::make_unique<PipeMessage>(code)) ? 0 : 1;
}

int Backup(const std::vector<std::wstring>& arguments)
{
    // A missing or unknown option leaves 0, and the backup is still requested.
    std::int32_t value = 0;
    if (arguments.size() > 2 && Is(arguments[2], L"/nostatus"))
        value = -1;
    else if (arguments.size() > 2 && Is(arguments[2], L"/status"))
        value = 1;
    return SendMessageToService(std::make_unique<PipeMessage>(PipeMessageCode::BackupStart, value)) ? 0 : 1;
}

int Cancel()
{
    // The three stops travel as one batch under a single 5000 ms timeout, as this process does not
    // ask which job is running.
    std::vector<std::unique_ptr<PipeMessageBase>> messages;
    messages.push_back(std::make_unique<PipeMessage>(PipeMessageCode::BackupStop));
    messages.push_back(std::make_unique<PipeMessage>(PipeMessageCode::RestoreStop));
    messages.push_back(std::make_unique<PipeMessage>(PipeMessageCode::BandwidthTestStop));
    return SendMessagesToService(kCancelTimeout, std::move(messages)) ? 0 : 1;
}

int SecureService()
{
    LogMessage("Configuring service with least privileges...");
    if (!SecureServiceAccess()) {
        LogError("Failed to configure service with least privileges.");
        return 1;
    }
    LogMessage("Succesfully configured service with least privileges.");
    return 0;
}

int SetProxyAuth(const std::vector<std::wstring>& arguments)
{
    if (arguments.size() != 3)
        return 1;
    LogWarning("A password given on the command line can be seen by other users of this computer.");
    return SendMessageToService(std::make_unique<SetProxyAuthInfoPipeMessage>(arguments[2])) ? 0 : 2;
}

int VssInfo(const std::vector<std::wstring>& arguments)
{
    // Only the program name is handed on, so the library's start does not see the mode argument.
    if (!StartBaseLibrary({arguments[0]}))
        return 1;
    return DumpVssInfo() ? 0 : 1;
}

int ExtractKey(const std::vector<std::wstring>& arguments)
{
    if (arguments.size() != 3)
        return 1;
    // Checked in this process before anything is sent; code 2 sets the refusal apart from a wrong
    // count or a failed send.
    if (!IsUserAdmin()) {
        LogError("Attempt from non-admin to extract user key.");
        return 2;
    }
    // The service has a current folder of its own: the file is named in full.
    wchar_t fullPath[32768];
    // The call returns 0 on failure and, when the buffer is too small, the size it needs: a result
    // of 40000 means that fullPath was not filled, so it is refused below.
    const DWORD length = GetFullPathNameW(arguments[2].c_str(), DWORD(std::size(fullPath)), fullPath, nullptr);
    if (length == 0 || length >= std::size(fullPath))
        return 1;
    return SendMessageToService(std::make_unique<PipeMessage>(PipeMessageCode::ExtractUserKey, wxString(fullPath))) ? 0
                                                                                                                     : 1;
}

int ReportSessionIdle(const std::vector<std::wstring>& arguments)
{
    if (arguments.size() != 5)
        return 1;
    // A number that does not read is no descriptor, and the reporter ends with 2.
    long long processId = 0;
    long long sharedValue = -1;
    long long serviceProcess = -1;
    wxString(arguments[2]).ToLongLong(&processId);
    wxString(arguments[3]).ToLongLong(&sharedValue);
    wxString(arguments[4]).ToLongLong(&serviceProcess);
    // A process id outside the int range becomes 0 instead of being cut to another number:
    // 4294967297 would otherwise turn into 1.
    SessionIdleReporter reporter(processId >= INT32_MIN && processId <= INT32_MAX ? int(processId) : 0, sharedValue,
                                 serviceProcess);
    return reporter.Run();
}

int UserDisplayName(const std::vector<std::wstring>& arguments)
{
    // Named so that it lives until the return and covers the call below; a temporary would end at
    // once.
    const ScopedLogSuppression quiet;
    // Without a third argument an empty name is stored.
    SetUserDisplayName(arguments.size() > 2 ? wxString(arguments[2]) : wxString());
    return 0;
}

} // namespace

int RunCommandLineMode(const std::vector<std::wstring>& arguments)
{
    const std::wstring& mode = arguments[1];
    if (Is(mode, L"/d"))
        return RunConsoleMode(arguments);
    if (Is(mode, L"/testbandwidth"))
        return SendCommand(PipeMessageCode::BandwidthTestStart);
    if (Is(mode, L"/backup"))
        return Backup(arguments);
    if (Is(mode, L"/cancel"))
        return Cancel();
    if (Is(mode, L"/secureservice"))
        return SecureService();
    if (Is(mode, L"/restore"))
        return arguments.size() == 5 ? RequestOneFileRestore(arguments[2], arguments[3], arguments[4]) : 1;
    if (Is(mode, L"/setproxyauth"))
        return SetProxyAuth(arguments);
    if (Is(mode, L"/vssinfo"))
        return VssInfo(arguments);
    if (Is(mode, L"/extractkey"))
        return ExtractKey(arguments);
    if (Is(mode, L"/wts"))
        return ReportSessionIdle(arguments);
    if (Is(mode, L"/userdisplayname"))
        return UserDisplayName(arguments);
    return -1;
}
