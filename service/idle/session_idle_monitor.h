// SessionIdleMonitor: the service's side of idle detection. It reads the
// machine's input devices on the service's event loop (a drain of every
// device each loop timer, without blocking), and launches the idle
// reporter ("/wts") in each user session when the service can read no
// input device itself. With neither source the machine counts as idle
// since it started.
//
// Thread-safety: constructed and closed by the application object; the
// control handler launches reporters on its own thread; the device drain
// runs on the loop's thread.
#pragma once

#include "platform/base/win_types.h"

#include <memory>
#include <mutex>

class AsyncIOLoop;
class InputDevices;

class SessionIdleMonitor {
public:
    // loop: where the devices are drained (null: not read).
    explicit SessionIdleMonitor(AsyncIOLoop* loop);
    ~SessionIdleMonitor();
    SessionIdleMonitor(const SessionIdleMonitor&) = delete;
    SessionIdleMonitor& operator=(const SessionIdleMonitor&) = delete;

    // A user logged on to session sessionId.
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
};
