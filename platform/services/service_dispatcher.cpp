/*
 * Runs one service in its own process by turning signals and logind notices into a queue that a
 * single thread empties. The watchers' callbacks just post a Control; StartServiceCtrlDispatcherW
 * runs the service's main function and then hands the queued controls to its handler. Both sides
 * meet in one static Dispatcher, whose lock guards the queue and the last status. The service must
 * register its handler before its main function returns; the status it reports then decides which
 * controls get through and when the loop ends.
 */
#include "platform/services/service_dispatcher.h"

#include "platform/base/last_error.h"
#include "platform/process/control_signals.h"
#include "platform/services/logind_events.h"

#include <systemd/sd-daemon.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

// The address of the Dispatcher's own target serves as the status handle, so there is nothing for
// a service to free.
struct ServiceStatusTarget {
    std::wstring name;
    LPHANDLER_FUNCTION_EX handler = nullptr;
    void* context = nullptr;
};

namespace {

constexpr char kStoppingNotification[] = "STOPPING=1\nSTATUS=Stopping";

struct Control {
    DWORD control;
    DWORD eventType;
    WTSSESSION_NOTIFICATION session;
};

// The one service of the process and its controls.
struct Dispatcher {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;                       // guarded by lock
    ServiceStatusTarget target;                 // name set before the main function runs
    bool registered = false;                    // guarded by lock
    SERVICE_STATUS status{};                    // guarded by lock
    std::deque<Control> controls;               // guarded by lock

    void Post(const Control& control)
    {
        std::lock_guard guard(lock);
        controls.push_back(control);
        changed.notify_all();
    }
};

Dispatcher& TheDispatcher()
{
    static Dispatcher dispatcher;
    return dispatcher;
}

// Zero for a control without a flag makes the dispatcher's mask test fail, so such a control is
// dropped.
DWORD AcceptFlagOf(DWORD control)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
        return SERVICE_ACCEPT_STOP;
    case SERVICE_CONTROL_POWEREVENT:
        return SERVICE_ACCEPT_POWEREVENT;
    case SERVICE_CONTROL_SESSIONCHANGE:
        return SERVICE_ACCEPT_SESSIONCHANGE;
    default:
        return 0;
    }
}

// A state other than the three pending or running ones is reported as stopped. Exit code 1066 with
// service error 3 gives "Stopped with error 1066 (service error 3)".
std::string NotificationOf(const SERVICE_STATUS& status)
{
    switch (status.dwCurrentState) {
    case SERVICE_START_PENDING:
        return "STATUS=Starting";
    case SERVICE_RUNNING:
        return "READY=1\nSTATUS=Running";
    case SERVICE_STOP_PENDING:
        return kStoppingNotification;
    default:
        break;
    }
    if (status.dwWin32ExitCode == ERROR_SUCCESS)
        return "STOPPING=1\nSTATUS=Stopped";
    return "STOPPING=1\nSTATUS=Stopped with error " + std::to_string(status.dwWin32ExitCode) + " (service error " +
           std::to_string(status.dwServiceSpecificExitCode) + ")";
}

BOOL Notify(const std::string& text)
{
    // sd_notify returns 0 when no notify socket is set, so a service run outside systemd succeeds
    // here. The first argument keeps NOTIFY_SOCKET in the environment for later calls.
    const int result = sd_notify(0, text.c_str());
    if (result < 0) {
        SetLastError(ErrorFromErrno(-result));
        return FALSE;
    }
    return TRUE;
}

} // namespace

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table)
{
    if (!table || !table->lpServiceName || !table->lpServiceProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Dispatcher& dispatcher = TheDispatcher();
    {
        std::lock_guard guard(dispatcher.lock);
        // The flag is not reset when the service ends, so a second call fails even after the first
        // has returned.
        if (dispatcher.started) {
            SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
            return FALSE;
        }
        dispatcher.started = true;
        dispatcher.target.name = table->lpServiceName;
    }

    // Both watchers exist before the main function runs, so a stop signal during start-up is
    // queued rather than lost.
    const ControlSignalWaiter signals([&dispatcher](ControlSignal signal) {
        if (signal != ControlSignal::HangUp)
            dispatcher.Post({SERVICE_CONTROL_STOP, 0, {}});
    });
    const LogindWatcher logind([&dispatcher](LogindNotice notice, DWORD sessionId) {
        switch (notice) {
        case LogindNotice::Suspending:
            dispatcher.Post({SERVICE_CONTROL_POWEREVENT, PBT_APMSUSPEND, {}});
            break;
        case LogindNotice::Resumed:
            dispatcher.Post({SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMESUSPEND, {}});
            break;
        case LogindNotice::SessionLogon:
            dispatcher.Post({SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGON,
                             {sizeof(WTSSESSION_NOTIFICATION), sessionId}});
            break;
        }
    });

    // The main function takes writable text, so it gets a copy of the table's name.
    std::wstring name = table->lpServiceName;
    wchar_t* argv[] = {name.data(), nullptr};
    table->lpServiceProc(1, argv);

    std::unique_lock guard(dispatcher.lock);
    for (;;) {
        // A status of zeros is not SERVICE_STOPPED (1), so a service that has registered but not
        // yet reported keeps the loop waiting.
        dispatcher.changed.wait(guard, [&dispatcher] {
            return !dispatcher.registered || dispatcher.status.dwCurrentState == SERVICE_STOPPED ||
                   !dispatcher.controls.empty();
        });
        if (!dispatcher.registered || dispatcher.status.dwCurrentState == SERVICE_STOPPED)
            return TRUE;
        Control control = dispatcher.controls.front();
        dispatcher.controls.pop_front();
        // The mask is the one in force now, not when the control was posted. With stop and session
        // changes accepted (0x81), a power event (0x40) gives 0 and is dropped.
        if ((AcceptFlagOf(control.control) & dispatcher.status.dwControlsAccepted) == 0)
            continue;
        // The handler runs on a copy and without the lock, because it may call SetServiceStatus,
        // which takes the same non-recursive mutex and would deadlock.
        const ServiceStatusTarget target = dispatcher.target;
        guard.unlock();
        // The service reports no stop-pending state of its own; the manager
        // learns at once that the stop has begun.
        if (control.control == SERVICE_CONTROL_STOP)
            Notify(kStoppingNotification);
        // The event data points into this loop's local control, so it is valid only until the
        // handler returns.
        void* data = control.control == SERVICE_CONTROL_SESSIONCHANGE ? &control.session : nullptr;
        target.handler(control.control, control.eventType, data, target.context);
        guard.lock();
    }
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(const wchar_t* serviceName, LPHANDLER_FUNCTION_EX handler,
                                                    void* context)
{
    Dispatcher& dispatcher = TheDispatcher();
    std::lock_guard guard(dispatcher.lock);
    if (!handler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!dispatcher.started || !serviceName || dispatcher.target.name != serviceName) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    dispatcher.target.handler = handler;
    dispatcher.target.context = context;
    dispatcher.registered = true;
    return &dispatcher.target;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS* status)
{
    Dispatcher& dispatcher = TheDispatcher();
    if (handle != &dispatcher.target || !status) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard guard(dispatcher.lock);
        dispatcher.status = *status;
        dispatcher.changed.notify_all();
    }
    // Sent after the lock is released, so a slow socket does not hold up Post.
    return Notify(NotificationOf(*status));
}
