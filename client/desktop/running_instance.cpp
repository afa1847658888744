/*
 * Keeps a program to one instance per desktop and lets a later start send text to it. Create takes
 * a lock and then listens on a socket; the GUI event loop reports incoming data to OnReadWaiting,
 * where the listener is served with this object as the receiver of its callbacks.
 * SendToRunningInstance is the sending side: it builds the socket path with the same function, so
 * both sides must use the same executable name, runtime folder and desktop name.
 */
#include "client/desktop/running_instance.h"

#include "client/desktop/window_handles.h"
#include "runtime/log/log.h"

#include <wx/app.h>

namespace {

wxString InstanceSocketPath(const wxString& executableName)
{
    const std::string folder = GetUserRuntimeFolder();
    if (folder.empty())
        return wxString();
    return wxString::FromUTF8(folder + "/" + MakeInstanceName(executableName.utf8_string(), GetDesktopName()));
}

} // namespace

RunningInstance::RunningInstance(std::function<void(const std::string&)> onRequest)
    : onRequest(std::move(onRequest))
{
}

RunningInstance::~RunningInstance()
{
    Release();
}

bool RunningInstance::Create(const wxString& applicationName, const wxString& executableName)
{
    Release();
    const std::string folder = GetUserRuntimeFolder();
    lock = std::make_unique<wxSingleInstanceChecker>();
    const wxString lockName = wxString::FromUTF8(MakeInstanceName(applicationName.utf8_string(), GetDesktopName()));
    // Without a runtime folder the checker gets an empty path and uses its own default place, so
    // the lock is still tried although no socket can be opened.
    if (!lock->Create(lockName, folder.empty() ? wxString() : wxString::FromUTF8(folder)) ||
        lock->IsAnotherRunning()) {
        lock.reset();
        return false;
    }
    const wxString socketPath = InstanceSocketPath(executableName);
    // Failing to listen does not fail Create: the lock is already held, so the program runs on and
    // only later starts lose their way to reach it.
    if (socketPath.empty() || !listener.Listen(socketPath.utf8_string()))
        LogWarning("%s cannot be reached by a later start: no private runtime folder (error %lu).", applicationName,
                   (unsigned long)GetLastError());
    else
        watch.reset(wxEventLoopBase::AddSourceForFD(listener.GetDescriptor(), this, wxEVENT_SOURCE_INPUT));
    return true;
}

void RunningInstance::Release()
{
    // The event source goes before the descriptor it watches is closed. The lock goes last, so
    // that another start cannot take it while this instance is still listening.
    watch.reset();
    listener.Close();
    lock.reset();
}

void RunningInstance::OnReadWaiting()
{
    listener.Serve(*this);
    // What a request left for idle time (a window destroyed, events
    // posted) runs now, as after any other event.
    wxWakeUpIdle();
}

void RunningInstance::OnText(const std::string& text)
{
    if (onRequest)
        onRequest(text);
}

std::vector<std::uint32_t> RunningInstance::OnEnumerateWindows()
{
    return GetTopLevelWindowNumbers();
}

std::int64_t RunningInstance::OnWindowMessage(std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                                              std::int64_t lParam)
{
    return DispatchWindowMessage(window, message, wParam, lParam);
}

void RunningInstance::OnRefused(DWORD processId, DWORD userId)
{
    LogWarning("Refused a request of process %lu of user %lu.", (unsigned long)processId, (unsigned long)userId);
}

bool SendToRunningInstance(const wxString& executableName, const std::string& text)
{
    const wxString socketPath = InstanceSocketPath(executableName);
    return !socketPath.empty() && SendToInstance(socketPath.utf8_string(), text);
}
