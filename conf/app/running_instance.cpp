/*
 * Keeps one instance per desktop with a lock and a socket, both named after the display. Create
 * takes the lock, then listens and starts a timer; each tick drains the waiting requests into
 * RaiseWindows. A later start sends its request through RaiseRunningInstance.
 */
#include "conf/app/running_instance.h"

#include "conf/app/main_frame.h"
#include "runtime/log/log.h"

#include <wx/toplevel.h>
#include <wx/utils.h>

const char RestoreRequest[] = "/restore";

namespace {

// A later start's request waits up to about this long before the windows come up.
constexpr int PollMilliseconds = 200;

// Only letters, digits, '-', '.' and '_' in a file name of the runtime folder.
wxString SafeName(const wxString& text)
{
    wxString safe;
    // Each other character becomes one underscore: "conf-:0" gives "conf-_0".
    for (wxUniChar c : text)
        safe += (wxIsalnum(c) && c.IsAscii()) || c == '-' || c == '.' || c == '_' ? c : wxUniChar('_');
    return safe;
}

// The desktop: the display the program shows its windows on.
wxString DesktopName()
{
    wxString display;
    if (!wxGetEnv("DISPLAY", &display) || display.empty())
        wxGetEnv("WAYLAND_DISPLAY", &display);
    return display;
}

// Both sides build the socket path here, so they meet only when given the same executableName.
// Empty without a runtime folder.
wxString InstanceSocketPath(const wxString& executableName)
{
    const std::string folder = GetUserRuntimeFolder();
    if (folder.empty())
        return wxString();
    return wxString::FromUTF8(folder) + "/" + SafeName(executableName + "-" + DesktopName());
}

} // namespace

RunningInstance::RunningInstance() : timer(this)
{
    Bind(wxEVT_TIMER, &RunningInstance::OnTimer, this);
}

RunningInstance::~RunningInstance()
{
    Release();
}

bool RunningInstance::Create(const wxString& applicationName, const wxString& executableName)
{
    // Gives up an earlier lock first, so a repeated call does not meet its own.
    Release();
    const std::string folder = GetUserRuntimeFolder();
    lock = std::make_unique<wxSingleInstanceChecker>();
    const wxString lockName = SafeName(applicationName + "-" + DesktopName());
    if (!lock->Create(lockName, folder.empty() ? wxString() : wxString::FromUTF8(folder)) ||
        lock->IsAnotherRunning()) {
        lock.reset();
        return false;
    }
    const wxString socketPath = InstanceSocketPath(executableName);
    // A failure to listen is only logged: the lock is held, so this is still the first start.
    if (socketPath.empty() || !listener.Listen(socketPath.utf8_string()))
        LogWarning("Configuration cannot be raised by a later start: no private runtime folder (error %lu).",
                   (unsigned long)GetLastError());
    else
        timer.Start(PollMilliseconds);
    return true;
}

void RunningInstance::Release()
{
    timer.Stop();
    listener.Close();
    lock.reset();
}

void RunningInstance::OnTimer(wxTimerEvent&)
{
    // Several starts may have queued since the last tick; all are answered now.
    while (const std::optional<std::string> request = listener.Accept())
        RaiseWindows(*request == RestoreRequest);
}

void RunningInstance::RaiseWindows(bool restore)
{
    for (wxWindow* window : wxTopLevelWindows) {
        // Hidden windows stay hidden.
        if (!window->IsShown())
            continue;
        auto* topLevel = static_cast<wxTopLevelWindow*>(window);
        topLevel->Iconize(false);
        topLevel->Raise();
        if (auto* frame = dynamic_cast<MainFrame*>(window); frame && restore)
            frame->MSWCommand(ShowRestorePageCommand, 0);
    }
}

bool RaiseRunningInstance(const wxString& executableName, bool restore)
{
    const wxString socketPath = InstanceSocketPath(executableName);
    return !socketPath.empty() && SendToInstance(socketPath.utf8_string(), restore ? RestoreRequest : "");
}
