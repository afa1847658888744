// The entry of the service library: the host program loads the library and
// calls DllWinMain; the command line is read from the process. With no
// argument the process runs as the service "%sbackup" under the service
// manager; otherwise argv[1] names a command-line mode
// (command_line_modes.h).
#include "platform/modules/module_path.h"
#include "platform/process/command_line.h"
#include "platform/process/control_signals.h"
#include "platform/services/service_dispatcher.h"
#include "runtime/branding/branding_library.h"
#include "runtime/crash/crash_dump.h"
#include "runtime/log/log.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/scheduling_keys.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "service/app/service_main.h"
#include "service/app/service_name.h"
#include "service/entry/command_line_modes.h"

#include <cstdio>

namespace {

// The running program's file name, after its last backslash.
wxString ProgramFileName()
{
    wchar_t path[4096];
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    const wxString whole(path, length);
    return whole.AfterLast(L'\\');
}

} // namespace

// The four arguments of a Windows program's entry are not used.
extern "C" __attribute__((visibility("default"))) int DllWinMain(void*, void*, wchar_t*, int)
{
    // Before any thread starts, so that every thread inherits the mask and
    // the control signals reach only the thread that waits for them.
    BlockControlSignals();
    const std::vector<std::wstring> arguments = GetProcessArguments();

    LoadBrandingLibrary();
    InitBrandingInfo();
    const wxString serviceName = GetServiceName();
    const bool branded = GetBrandingLibrary() != nullptr;
    // The session idle reporter runs as a session's user, who may write
    // neither the service's log nor its settings: it logs to standard error.
    const bool sessionReporter = arguments.size() > 1 && wxString(arguments[1]).IsSameAs(L"/wts", false);
    // The other modes run as whoever starts them (an administrator who is
    // not root among them), who may not write the service's log: they log
    // to the user's own as the desktop programs do, and do their work even
    // where neither log can be had.
    const bool runsService = arguments.size() < 2 || wxString(arguments[1]).IsSameAs(L"/d", false);
    if (branded && !sessionReporter) {
        InitOptionsSettings();
        InstallCrashHandler(FormatCrashDumpPath(L"backup"));
        if (runsService && !OpenLogFile())
            return 3;
        if (!runsService)
            OpenDesktopLogFile();
        InitSchedulingSettings();
        InitCacheSettings();
        InitUserInfoSettings();
        InitStateSettings();
    }

    if (arguments.size() < 2) {
        // Without the branding library the service refuses to start (service_main.h).
        const SERVICE_TABLE_ENTRYW table[] = {{serviceName.wc_str(), ServiceMain}, {nullptr, nullptr}};
        return StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(GetLastError());
    }
    if (!branded) {
        std::fprintf(stderr, "Unable to Start %s: oem.dll Not Found\n",
                     static_cast<const char*>(ProgramFileName().utf8_str()));
        return 2;
    }
    return RunCommandLineMode(arguments);
}
