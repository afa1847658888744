/*
 * Links the service manager to the application object. One status record carries the state: the
 * main function fills it and reports it once, and the control handler then changes and resends it.
 * A successful start returns without touching the record again, while a failed one reports the
 * service stopped.
 */
#include "service/app/service_main.h"

#include "net/reply_codes.h"
#include "platform/services/service_dispatcher.h"
#include "platform/system/tick_count.h"
#include "runtime/branding/branding_library.h"
#include "runtime/log/log.h"
#include "runtime/system/platform_description.h"
#include "service/agents/agent_control.h"
#include "service/app/base_library_start.h"
#include "service/app/service_name.h"
#include "service/app/standby_state.h"
#include "service/app/tavro_app.h"
#include "service/filter/filter_handler.h"
#include "service/idle/session_idle_monitor.h"

namespace {

// Service error codes of a refused start.
constexpr DWORD kNoBrandingLibrary = 2;

// Each report sends the whole record, so the service type and accepted controls set at the start
// go out again with every later state.
SERVICE_STATUS serviceStatus;
SERVICE_STATUS_HANDLE statusHandle = nullptr;

// The exit codes go out as they stand in the record, so a caller that needs other values sets them
// first.
void ReportStopped()
{
    serviceStatus.dwCurrentState = SERVICE_STOPPED;
    SetServiceStatus(statusHandle, &serviceStatus);
}

// The flag goes up before the agents are stopped, so the scheduler, which holds back backups
// during standby, sees it while these calls wait.
void EnterStandby()
{
    StandbyState& standby = GetStandbyState();
    standby.standbyTick = GetTickCount64();
    standby.inStandby = true;
    LogMessage("The computer is entering standby");
    StopBackup(CancelCode::Standby, StopWait::Join);
    StopRestore(CancelCode::Standby, StopWait::Join);
    StopBandwidthTest(StopWait::Join);
    // The changes so far into the journal before the machine sleeps.
    ProcessFilterLog(true, nullptr);
}

void LeaveStandby(const char* message)
{
    StandbyState& standby = GetStandbyState();
    standby.resumeTick = GetTickCount64();
    standby.inStandby = false;
    LogMessage(message);
}

} // namespace

void ServiceMain(DWORD argc, wchar_t** argv)
{
    serviceStatus = {};
    serviceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    serviceStatus.dwCurrentState = SERVICE_START_PENDING;
    serviceStatus.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_POWEREVENT;
    // Windows 2000 does not know the session change control, so it is accepted on other systems
    // only.
    if (!IsWindows2000())
        serviceStatus.dwControlsAccepted |= SERVICE_ACCEPT_SESSIONCHANGE;
    statusHandle = RegisterServiceCtrlHandlerExW(GetServiceName().wc_str(), ServiceControlHandler, nullptr);
    if (!statusHandle)
        return;

    // Set before OnInit runs, so a long start-up does not count against the manager's wait for the
    // start. Without the branding library the same record is turned to stopped, and the single
    // report below sends either state.
    serviceStatus.dwCurrentState = SERVICE_RUNNING;
    if (!GetBrandingLibrary()) {
        serviceStatus.dwCurrentState = SERVICE_STOPPED;
        serviceStatus.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        serviceStatus.dwServiceSpecificExitCode = kNoBrandingLibrary;
    }
    if (!SetServiceStatus(statusHandle, &serviceStatus) || serviceStatus.dwCurrentState != SERVICE_RUNNING)
        return;

    const std::vector<std::wstring> arguments(argv, argv + argc);
    // StartBaseLibrary is true only when wxTheApp is set, so the call after it has an object to
    // work on.
    if (StartBaseLibrary(arguments) && wxTheApp->CallOnInit())
        return;
    ReportStopped();
}

DWORD ServiceControlHandler(DWORD control, DWORD eventType, void* eventData, void* context)
{
    DWORD result = ERROR_SUCCESS;
    switch (control) {
    case SERVICE_CONTROL_STOP:
        StopServiceThreads();
        serviceStatus.dwWin32ExitCode = ERROR_SUCCESS;
        serviceStatus.dwCheckPoint = 0;
        serviceStatus.dwWaitHint = 0;
        ReportStopped();
        // Leaves here because the shared ending below would send the status again after the final
        // stopped report.
        return ERROR_SUCCESS;
    case SERVICE_CONTROL_POWEREVENT:
        // One wake can bring two notices, the automatic one and then the resume with a user
        // present; the later one moves resumeTick forward.
        if (eventType == PBT_APMSUSPEND)
            EnterStandby();
        else if (eventType == PBT_APMRESUMECRITICAL || eventType == PBT_APMRESUMESUSPEND)
            LeaveStandby("The computer woke up from standby");
        else if (eventType == PBT_APMRESUMEAUTOMATIC)
            LeaveStandby("The computer woke up from standby (unattended)");
        break;
    case SERVICE_CONTROL_SESSIONCHANGE:
        if (eventType == WTS_SESSION_LOGON) {
            // The monitor is null before OnInit has made it and after the stop; a logon is then
            // passed over.
            if (SessionIdleMonitor* monitor = wxGetApp().GetSessionIdleMonitor())
                monitor->LaunchReporter(static_cast<const WTSSESSION_NOTIFICATION*>(eventData)->dwSessionId);
        }
        break;
    default:
        result = ERROR_CALL_NOT_IMPLEMENTED;
        break;
    }
    SetServiceStatus(statusHandle, &serviceStatus);
    return result;
}
