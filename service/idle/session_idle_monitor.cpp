/*
 * Drains the input devices from a timer on the event loop and, if the first scan finds none, has a
 * helper process in each user session report input through a shared value. The constructor makes
 * that choice once, and LaunchReporter follows it by testing whether the shared value exists. The
 * timer callback queues itself again until Close drops the devices. Devices and reporter state
 * have a mutex each, so starting a process never holds up a drain.
 */
#include "service/idle/session_idle_monitor.h"

#include "platform/input/input_devices.h"
#include "platform/modules/module_path.h"
#include "platform/process/session_program.h"
#include "platform/process/shared_value.h"
#include "platform/services/user_sessions.h"
#include "runtime/log/log.h"
#include "runtime/pipe/async_io_loop.h"
#include "service/idle/last_input_tick.h"

namespace {

// Devices plugged in later are found within a minute.
constexpr int kTimersPerRescan = 240;
constexpr size_t kMostSessionsAtStart = 100;

} // namespace

BOOL StartSessionIdleReporter(const std::wstring& program, DWORD userId, const std::string& display,
                              int sharedValue, int serviceProcess, DWORD& processId)
{
    // "3" and "4" are the child's descriptor numbers, so they must keep the order of the list
    // {sharedValue, serviceProcess} passed below.
    const std::vector<std::string> arguments{"/wts", std::to_string(GetCurrentProcessId()), "3", "4"};
    return StartSessionProgram(program, arguments, userId, {{"DISPLAY", display}}, {sharedValue, serviceProcess},
                               processId);
}

SessionIdleMonitor::SessionIdleMonitor(AsyncIOLoop* loop) : loop(loop)
{
    if (!loop)
        return;
    devices = std::make_unique<InputDevices>();
    const bool ownInput = devices->Rescan() != 0;
    timersUntilRescan = kTimersPerRescan;
    // The timer runs even when no device was found, so a later rescan can still pick one up.
    loop->AddTimer(this, this, OnTimer);
    if (ownInput)
        return;

    LogInfo("No input device can be read; idle time comes from the sessions.");
    std::shared_ptr<SharedValue> value = SharedValue::Create();
    if (!value) {
        LogSysError("Unable to create file mapping");
        return;
    }
    const int process = OpenOwnProcessDescriptor();
    if (process < 0) {
        LogSysError("Unable to open process token");
        return;
    }
    {
        // Both fields are set under one lock because LaunchReporter takes a non-null shared value
        // to mean that the process descriptor is ready too.
        std::lock_guard lock(reportersMutex);
        shared = value;
        serviceProcess = process;
    }
    // This pointer leads to the tick but shares ownership of the whole SharedValue, so the value
    // outlives Close for a reader that still holds it.
    SetSharedInputTick(std::shared_ptr<const std::atomic<std::uint32_t>>(value, &value->Value()));
    std::vector<DWORD> sessions;
    if (!EnumerateUserSessions(sessions))
        LogSysError("Couldn't enumerate WTS sessions");
    if (sessions.size() > kMostSessionsAtStart)
        sessions.resize(kMostSessionsAtStart);
    for (const DWORD session : sessions)
        LaunchReporter(session);
}

SessionIdleMonitor::~SessionIdleMonitor()
{
    CloseProcessDescriptor(serviceProcess);
}

void SessionIdleMonitor::OnTimer(void* context)
{
    auto* monitor = static_cast<SessionIdleMonitor*>(context);
    // Held until the timer is queued again, so Close either cancels that timer or makes this
    // callback find no devices and stop.
    std::lock_guard lock(monitor->devicesMutex);
    if (!monitor->devices)
        return;
    if (--monitor->timersUntilRescan == 0) {
        monitor->devices->Rescan();
        monitor->timersUntilRescan = kTimersPerRescan;
    }
    monitor->devices->Drain();
    monitor->loop->AddTimer(monitor, monitor, OnTimer);
}

void SessionIdleMonitor::LaunchReporter(DWORD sessionId)
{
    std::lock_guard lock(reportersMutex);
    // Null when the service reads input itself, when setting up the value failed, or after Close.
    if (!shared)
        return;
    UserSession session;
    if (!GetUserSession(sessionId, session)) {
        LogSysError("Failed to determine session %u", static_cast<unsigned>(sessionId));
        return;
    }
    // A session without X (a text console, or a display of another kind)
    // has nothing a reporter could read.
    if (session.display.empty())
        return;
    if (session.userId == 0) {
        LogWarning("No idle reporter in session %u: its user is root.", static_cast<unsigned>(sessionId));
        return;
    }
    wchar_t program[4096];
    const DWORD length = GetModuleFileNameW(nullptr, program, DWORD(std::size(program)));
    DWORD processId = 0;
    // A length equal to the buffer size means the path was cut off, and a truncated path must not
    // be started.
    if (length == 0 || length >= std::size(program) ||
        !StartSessionIdleReporter(std::wstring(program, length), session.userId, session.display,
                                  shared->Descriptor(), serviceProcess, processId))
        LogSysError("Failed to create process");
}

void SessionIdleMonitor::Close()
{
    {
        std::lock_guard lock(devicesMutex);
        devices.reset();
        if (loop)
            loop->CancelTimers(this);
    }
    SetSharedInputTick(nullptr);
    // Waits for a launch in progress; later ones find no shared value. The process descriptor
    // stays open until the destructor.
    std::lock_guard lock(reportersMutex);
    shared.reset();
}
