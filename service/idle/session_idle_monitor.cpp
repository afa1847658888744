#include "service/idle/session_idle_monitor.h"

#include "platform/input/input_devices.h"
#include "runtime/log/log.h"
#include "runtime/pipe/async_io_loop.h"

namespace {

// Devices plugged in later are found within a minute.
constexpr int kTimersPerRescan = 240;

} // namespace

SessionIdleMonitor::SessionIdleMonitor(AsyncIOLoop* loop) : loop(loop)
{
    if (!loop)
        return;
    devices = std::make_unique<InputDevices>();
    if (devices->Rescan() == 0)
        LogInfo("No input device can be read; idle time comes from the sessions.");
    timersUntilRescan = kTimersPerRescan;
    loop->AddTimer(this, this, OnTimer);
}

SessionIdleMonitor::~SessionIdleMonitor() = default;

void SessionIdleMonitor::OnTimer(void* context)
{
    auto* monitor = static_cast<SessionIdleMonitor*>(context);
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
    LogWarning("No idle reporter started in session %u: this version has no session idle reporter.",
               static_cast<unsigned>(sessionId));
}

void SessionIdleMonitor::Close()
{
    std::lock_guard lock(devicesMutex);
    devices.reset();
    if (loop)
        loop->CancelTimers(this);
}
