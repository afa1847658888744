/*
 * Brings the tray program up and down and decides, before its windows exist, whether this process
 * should go on at all. RunStatusApplication hands control to wxWidgets, which calls OnInit; that
 * ends early for the system's own account or when another instance runs, and earlyExitCode carries
 * the outcome to the exit code. Otherwise the status frame is built on the pipe thread object, and
 * only then does the thread run. OnExit takes things down again, the thread first and the log
 * last.
 */
#include "status/app/tavro_status.h"

#include "client/desktop/status_application.h"
#include "client/history/data_folder_access.h"
#include "client/pipe/wx_pipe_client_thread.h"
#include "conf/app/program_start.h"
#include "platform/desktop/window_messages.h"
#include "platform/drives/drive_map.h"
#include "platform/identity/identity.h"
#include "platform/process/process_snapshot.h"
#include "platform/process/session_program.h"
#include "platform/shell/shell_execute.h"
#include "runtime/branding/branding_library.h"
#include "runtime/log/log.h"
#include "runtime/security/sid_handle.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/process_section.h"
#include "runtime/settings/scheduling_keys.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "runtime/system/platform_description.h"
#include "runtime/updates/downloaded_update.h"
#include "status/app/history_frame.h"
#include "status/app/service_start.h"
#include "status/app/status_frame.h"
#include "status/app/status_settings.h"
#include "status/app/update_command.h"

#include <wx/taskbar.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <unistd.h>

namespace {

// A Windows 2000 process snapshot cuts names to this length.
constexpr size_t Windows2000NameLength = 15;

// The exit code of a start that ends before its main loop: 0 once it ended
// by design.
int earlyExitCode = 1;

// A program started from the system's account has no desktop connection of its own. These
// variables, copied from a process of the user's session, tell it where the display server and the
// session bus are.
const char* const SessionVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                                        "XDG_RUNTIME_DIR"};

// When either SID cannot be made the answer is false, and start-up goes on as for an ordinary
// user.
bool IsLocalSystem()
{
    SidHandle* process = MakeSidFromString(wxString(GetCurrentUserSid()));
    SidHandle* localSystem = MakeWellKnownSid(WinLocalSystemSid);
    const bool equal = process && localSystem && SidHandle::Equals(process, localSystem);
    if (process)
        process->Release();
    if (localSystem)
        localSystem->Release();
    return equal;
}

struct WindowsOfProcesses {
    std::set<DWORD> processes;
    std::vector<HWND> windows;
};

// Returning TRUE keeps the enumeration going, as one process can own several top-level windows.
// lParam points at the caller's local struct, which lives until EnumWindows has returned.
BOOL CollectWindow(HWND window, LPARAM lParam)
{
    auto& collected = *reinterpret_cast<WindowsOfProcesses*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (collected.processes.count(processId))
        collected.windows.push_back(window);
    return TRUE;
}

} // namespace

TavroStatus::TavroStatus() : runningInstance(nullptr) {}

// OnExit clears the pointer after deleting the thread, so the delete here happens only when
// wxWidgets skipped OnExit, as it does after OnInit returned false.
TavroStatus::~TavroStatus()
{
    // A start that ended early leaves no pipe thread behind.
    if (pipeThread) {
        pipeThread->Shutdown();
        delete pipeThread;
    }
}

bool TavroStatus::OnInit()
{
    if (!StartDesktopProgram("stat"))
        return false;

    // This process ends here in either case; a successful relaunch makes its exit code 0, a failed
    // one leaves it at 1. The check comes before runningInstance.Create, so this process does not
    // claim the instance that the relaunched program needs.
    if (IsLocalSystem()) {
        if (RelaunchInUserSession())
            earlyExitCode = 0;
        return false;
    }

    InitSchedulingSettings();
    InitCacheSettings();
    InitUserInfoSettings();
    InitStateSettings();
    // The status panel draws weighted random tips.
    std::srand(unsigned(std::time(nullptr)));
    RegisterShellExtensions();

    const wxString prefix = GetProductPrefix();
    SetAppName(prefix + "stat");
    const wxString executable = prefix + "stat.exe";
    if (!runningInstance.Create(GetAppName(), executable)) {
        LogWarning("Status is already running.");
        NotifyRunningInstances(executable);
        earlyExitCode = 0;
        return false;
    }

    // The panel keeps a reference to the thread object, so it is created before the frame. The
    // clock and the history check stay at the defaults of StatusPanelServices.
    pipeThread = new wxPipeClientThread;
    StatusPanelServices services;
    services.showHistoryWindow = [this] { ShowHistoryWindow(); };
    services.startServiceIfStopped = StartServiceIfStopped;
    services.updateKeyPath = GetUpdateKeyPath();
    services.runUpdate = [helper = GetUpdateHelperPath()](const wxString& update, const wxString& command) {
        return RunElevatedUpdate(helper, update, command);
    };
    statusFrame = new StatusFrame(*pipeThread, [this] { DestroyHistoryWindow(); }, std::move(services));
    SetTopWindow(statusFrame);
    if (pipeThread->Run() != wxTHREAD_NO_ERROR)
        LogError("Unable to start the pipe thread.");
    if (GetGrabUserIeProxySettings())
        pipeThread->GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::GrabIeProxySettings));
    if (argc >= 2 && wxString(argv[1]) == "/show") {
        statusFrame->ShowWindow();
    } else if (!wxTaskBarIcon::IsAvailable()) {
        // A desktop without a tray host shows no icon: hidden, the window
        // would leave nothing to see or click.
        LogWarning("No notification area on this desktop holds the status icon: the status window is shown "
                   "instead; once hidden, starting %s again shows it.",
                   GetAppName());
        statusFrame->ShowWindow();
    }
    return true;
}

int TavroStatus::OnExit()
{
    if (pipeThread) {
        pipeThread->Shutdown();
        delete pipeThread;
        pipeThread = nullptr;
    }
    runningInstance.Release();
    DeleteSettingsSections();
    UnloadBrandingLibrary();
    CloseLogFile();
    return 0;
}

void TavroStatus::ShowHistoryWindow()
{
    // The frame gets a callback that clears historyFrame, so the next request builds a new window
    // instead of using one that is gone.
    if (!historyFrame)
        historyFrame = new HistoryFrame([this] { historyFrame = nullptr; }, IsDataFolderClosed);
    historyFrame->Raise();
    historyFrame->Show();
}

void TavroStatus::DestroyHistoryWindow()
{
    if (!historyFrame)
        return;
    // wxWidgets may delete a top-level window some time after Destroy returns. Clearing the
    // pointer at once keeps a following ShowHistoryWindow from picking up the dying frame.
    historyFrame->Destroy();
    historyFrame = nullptr;
}

bool TavroStatus::RelaunchInUserSession()
{
    LogInfo("Status app is running as SYSTEM... searching for explorer.exe in current session...");
    DWORD sessionId = 0;
    if (!ProcessIdToSessionId(DWORD(getpid()), &sessionId)) {
        LogSysError("Failed to determine current process's session");
        return false;
    }
    DWORD shellProcess = 0;
    if (!FindSessionShellProcess(sessionId, shellProcess)) {
        LogError("No explorer.exe process found in current session... exiting.");
        return false;
    }
    LogInfo("Status app is running as SYSTEM... relaunching as user running %d...", int(shellProcess));
    if (!CreateProcessInSession(shellProcess, GetStatusApplicationPath(), sessionId)) {
        LogSysError("Failed to launch status app as logged in user");
        return false;
    }
    return true;
}

void LaunchConfigurationUtility()
{
    const std::wstring path = GetConfigApplication().ToStdWstring();
    ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void NotifyRunningInstances(const wxString& exeName)
{
    // Where the snapshot cuts names, both sides are cut before they are compared:
    // "averylongprefixstat.exe" is listed as "averylongprefix", which the full name would not
    // equal.
    const bool cut = IsWindows2000();
    const wxString wanted = cut ? exeName.Left(Windows2000NameLength) : exeName;
    WindowsOfProcesses collected;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        wxString name(entry.szExeFile);
        if (cut)
            name = name.Left(Windows2000NameLength);
        if (name.IsSameAs(wanted, false))
            collected.processes.insert(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    if (collected.processes.empty())
        return;
    // The windows are gathered first and the messages sent afterwards, outside the enumeration.
    // WM_COMMAND carries the notification code in the high word of wParam, hence the shift by 16;
    // the low word, the control id, stays 0.
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&collected));
    // The show command raises the window itself: no process may bring
    // another's window to the front.
    for (HWND window : collected.windows)
        SendMessageW(window, WM_COMMAND, WPARAM(ShowNotifyCode) << 16, LPARAM(reinterpret_cast<std::uintptr_t>(window)));
}

bool CreateProcessInSession(DWORD processId, const wxString& commandLine, DWORD)
{
    DWORD userId = 0;
    if (!GetProcessUserId(processId, userId))
        return false;
    std::vector<std::pair<std::string, std::string>> environment;
    // A variable that cannot be read from the process is left out rather than passed on empty, so
    // an X11 session without WAYLAND_DISPLAY does not hand the new program a blank one.
    for (const char* name : SessionVariables) {
        std::string value;
        if (GetProcessEnvironmentVariable(processId, name, value))
            environment.emplace_back(name, value);
    }
    DWORD started = 0;
    return StartSessionProgram(commandLine.ToStdWstring(), {}, userId, environment, {}, started) == TRUE;
}

int RunStatusApplication(int argc, char** argv)
{
    const int result = wxEntry(argc, argv);
    // A result of -1 stands for a start that did not reach the main loop. A second instance has
    // set earlyExitCode to 0 by then and exits 0, while a failed StartDesktopProgram leaves it at
    // 1; other results pass through unchanged.
    return result == -1 ? earlyExitCode : result;
}
