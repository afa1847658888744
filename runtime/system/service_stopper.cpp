/*
 * Stops services through the service control manager and keeps their open handles so that they can
 * be started again. StopService opens the manager on first use, sends the stop, polls while the
 * stop is pending, and adds the handle to the list once the service has stopped. RestartServices
 * walks that list, and the destructor closes what is still held.
 */
#include "runtime/system/service_stopper.h"

#include "platform/system/tick_count.h"
#include "runtime/log/log.h"
#include "runtime/threads/stop_utils.h"

namespace {

constexpr DWORD stopTimeoutMilliseconds = 120000;
constexpr unsigned long pollMilliseconds = 250;

} // namespace

ServiceStopper::ServiceStopper(bool restartOnDestroy) : restartOnDestroy(restartOnDestroy) {}

ServiceStopper::~ServiceStopper()
{
    // The restart needs the handles, so it must come before they are closed.
    if (restartOnDestroy)
        RestartServices();
    for (SC_HANDLE service : stoppedServices)
        CloseServiceHandle(service);
    if (manager)
        CloseServiceHandle(manager);
}

bool ServiceStopper::OpenManager(const wxString& name)
{
    if (manager)
        return true;
    manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager)
        return true;
    LogError("Could not open service control manager to stop service '%s': %d", name, int(GetLastError()));
    return false;
}

bool ServiceStopper::StopService(const wxString& name)
{
    if (!OpenManager(name))
        return false;
    // Start access is requested now because RestartServices uses this same handle.
    SC_HANDLE service = OpenServiceW(manager, name.wc_str(), SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS);
    if (!service) {
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
            return true;
        LogError("Could not open service '%s': %d", name, int(GetLastError()));
        return false;
    }
    SERVICE_STATUS status{};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        const DWORD error = GetLastError();
        CloseServiceHandle(service);
        // A service that was not running is not remembered, so the restart does not start it.
        if (error == ERROR_SERVICE_NOT_ACTIVE)
            return true;
        LogError("Failed to stop service '%s': %d", name, int(error));
        return false;
    }
    const DWORD start = GetTickCount();
    while (status.dwCurrentState == SERVICE_STOP_PENDING) {
        // The unsigned difference stays right when the tick count wraps to zero. At 250
        // milliseconds a poll, 120000 allows about 480 polls.
        if (GetTickCount() - start >= stopTimeoutMilliseconds || !SleepUnlessStopped(pollMilliseconds)) {
            LogError("Timeout waiting for '%s' to stop; current state: %d, last error: %d", name,
                     int(status.dwCurrentState), int(GetLastError()));
            CloseServiceHandle(service);
            return false;
        }
        // After a failed query the state is still "stop pending", so the check below the loop logs
        // it and returns false.
        if (!QueryServiceStatus(service, &status))
            break;
    }
    if (status.dwCurrentState != SERVICE_STOPPED) {
        LogError("Service '%s' would not stop; current state: %d, last error: %d", name, int(status.dwCurrentState),
                 int(GetLastError()));
        CloseServiceHandle(service);
        return false;
    }
    // From here the list owns the handle; the failure paths above close it themselves.
    stoppedServices.push_back(service);
    return true;
}

bool ServiceStopper::RestartServices()
{
    bool allStarted = true;
    for (SC_HANDLE service : stoppedServices) {
        if (!StartServiceW(service, 0, nullptr)) {
            LogWarning("Failed to restart service: %d", int(GetLastError()));
            allStarted = false;
        }
    }
    return allStarted;
}
