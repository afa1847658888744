// SessionIdleReporter: the "/wts" program of a user's session. It copies the
// tick of the session's last input (its X display's idle time) into the
// value it shares with the service whenever that input is newer than the
// value, and ends when the service process ends. Several reporters write
// the one value: each stores by compare-and-swap, so the newest input of
// any session wins and no lock is needed.
//
// The command line names the service's process id, the descriptor of the
// shared value and the descriptor of the service's process, as the service
// passes them (session_idle_monitor.h).
//
// Thread-safety: one thread runs a reporter.
#pragma once

#include "platform/base/win_types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class SharedValue;

class SessionIdleReporter {
public:
    // Waits at most milliseconds for the service to end; true once it has
    // ended (or cannot be watched).
    using ServiceWait = std::function<bool(DWORD milliseconds)>;

    // serviceWait: empty for the wait on the service's process descriptor
    // (tests pass their own).
    SessionIdleReporter(int processId, long long sharedValue, long long serviceProcess, ServiceWait serviceWait = {});
    ~SessionIdleReporter();
    SessionIdleReporter(const SessionIdleReporter&) = delete;
    SessionIdleReporter& operator=(const SessionIdleReporter&) = delete;

    // 0 when the service ended; 2 when the shared value could not be
    // attached or the display did not open within 30 s.
    int Run();

private:
    const int processId;
    const int serviceProcess;
    std::unique_ptr<SharedValue> shared;
    ServiceWait serviceWait;
};

// Stores tick in shared when it is newer than the stored one, both taken as
// ages against now (so that the 32-bit wrap never makes it look older); 0
// in shared means nothing stored yet.
void StoreNewerTick(std::atomic<std::uint32_t>& shared, std::uint32_t tick, std::uint32_t now);
