// The service side of the service manager: the dispatcher that runs a
// service in its own process, the control handler it calls and the status
// the service reports. systemd's notify protocol stands in for the status
// reports (sd_notify: READY=1 when the service runs, STOPPING=1 when it
// stops, STATUS= with each state); the controls come from the control
// signals (SIGTERM and SIGINT: stop; platform/process/control_signals.h)
// and from logind's power and session notices (logind_events.h).
//
// The dispatcher calls the service main function on its own thread and,
// once it has returned, takes the controls one at a time and calls the
// handler with each, until the service reports SERVICE_STOPPED. A control
// that comes while the service main function runs waits until it has
// returned, so that a stop never meets a half-started service. Controls
// the service does not accept (dwControlsAccepted) are dropped.
//
// One service per process. Thread-safety: RegisterServiceCtrlHandlerExW and
// SetServiceStatus may be called from any thread.
#pragma once

#include "platform/base/win_types.h"
#include "platform/services/service_control.h"

constexpr DWORD SERVICE_CONTROL_POWEREVENT = 0x0000000D;
constexpr DWORD SERVICE_CONTROL_SESSIONCHANGE = 0x0000000E;

constexpr DWORD SERVICE_ACCEPT_STOP = 0x00000001;
constexpr DWORD SERVICE_ACCEPT_POWEREVENT = 0x00000040;
constexpr DWORD SERVICE_ACCEPT_SESSIONCHANGE = 0x00000080;

// Event types of SERVICE_CONTROL_POWEREVENT: logind's PrepareForSleep(true)
// is PBT_APMSUSPEND and PrepareForSleep(false) PBT_APMRESUMESUSPEND.
constexpr DWORD PBT_APMSUSPEND = 0x0004;
constexpr DWORD PBT_APMRESUMECRITICAL = 0x0006;
constexpr DWORD PBT_APMRESUMESUSPEND = 0x0007;
constexpr DWORD PBT_APMRESUMEAUTOMATIC = 0x0012;

// Event type of SERVICE_CONTROL_SESSIONCHANGE for logind's SessionNew; the
// event data is a WTSSESSION_NOTIFICATION with the session's number.
constexpr DWORD WTS_SESSION_LOGON = 0x5;

struct WTSSESSION_NOTIFICATION {
    DWORD cbSize;
    DWORD dwSessionId;
};

struct ServiceStatusTarget;
using SERVICE_STATUS_HANDLE = ServiceStatusTarget*;

using LPSERVICE_MAIN_FUNCTIONW = void (*)(DWORD argc, wchar_t** argv);
using LPHANDLER_FUNCTION_EX = DWORD (*)(DWORD control, DWORD eventType, void* eventData, void* context);

struct SERVICE_TABLE_ENTRYW {
    const wchar_t* lpServiceName;
    LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};

// Runs the first service of table (the table ends with an entry of nulls):
// its main function with argv { its name }, then its controls, as above.
// Returns TRUE once the service has reported SERVICE_STOPPED (or returned
// from its main function without registering a handler). A second call in
// the process fails with ERROR_SERVICE_ALREADY_RUNNING, an empty table with
// ERROR_INVALID_PARAMETER.
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table);

// The handler of the running service (name must be its name, else
// ERROR_SERVICE_DOES_NOT_EXIST); null on failure.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(const wchar_t* serviceName, LPHANDLER_FUNCTION_EX handler,
                                                    void* context);

// Records the service's status and tells the service manager. FALSE with
// the error when the notification could not be sent (the status is
// recorded all the same).
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS* status);
