// SessionIdleMonitor: the service's side of idle detection. It reads the
// machine's input devices on the service's event loop (a drain of every
// device each loop timer, without blocking), and, when the service can read
// no input device itself, launches the idle reporter ("/wts",
// session_idle_reporter.h) in each user session with an X display: the
// service's own host program, run as the session's user, never as root,
// with the shared 4-byte value and a process descriptor of the service. The
// value joins GetLastInputTick (last_input_tick.h). With neither source the
// machine counts as idle since it started.
//
// Thread-safety: constructed and closed by the application object; the
// control handler launches reporters on its own thread; the device drain
// runs on the loop's thread.
#pragma once

#include "platform/base/win_types.h"

#include <memory>
#include <mutex>
#include <string>

class AsyncIOLoop;
class InputDevices;
class SharedValue;

class SessionIdleMonitor {
public:
    // loop: where the devices are drained (null: not read, no reporters).
    explicit SessionIdleMonitor(AsyncIOLoop* loop);
    ~SessionIdleMonitor();
    SessionIdleMonitor(const SessionIdleMonitor&) = delete;
    SessionIdleMonitor& operator=(const SessionIdleMonitor&) = delete;

    // A user logged on to session sessionId: a reporter when the service
    // reads no input device and the session has an X display.
    void LaunchReporter(DWORD sessionId);
    // Stops the drain and detaches the shared value; launches end. The
    // object is freed only once the loop has ended (a drain may run until
    // then).
    void Close();

private:
    static void OnTimer(void* context);

    AsyncIOLoop* const loop;
    std::mutex devicesMutex;
    std::unique_ptr<InputDevices> devices; // guarded by devicesMutex; null once closed
    int timersUntilRescan = 0;             // loop thread only

    std::mutex reportersMutex;
    std::shared_ptr<SharedValue> shared; // guarded by reportersMutex; null: no reporters
    int serviceProcess = -1;             // guarded by reportersMutex
};

// Starts the reporter program (Windows form) as userId on display, with
// the shared value as descriptor 3 and the service's process descriptor as
// descriptor 4: "program /wts <service pid> 3 4". FALSE with the last error
// (ERROR_ACCESS_DENIED for root).
BOOL StartSessionIdleReporter(const std::wstring& program, DWORD userId, const std::string& display,
                              int sharedValue, int serviceProcess, DWORD& processId);
