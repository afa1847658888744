// SessionIdleMonitor: launches the idle reporter ("/wts") in each user
// session and reads the last input time they share. Not built yet:
// launching a reporter logs that it is not available.
//
// Thread-safety: constructed and closed by the application object; the
// control handler launches reporters on its own thread.
#pragma once

#include "platform/base/win_types.h"

class SessionIdleMonitor {
public:
    SessionIdleMonitor() = default;
    SessionIdleMonitor(const SessionIdleMonitor&) = delete;
    SessionIdleMonitor& operator=(const SessionIdleMonitor&) = delete;

    // A user logged on to session sessionId.
    void LaunchReporter(DWORD sessionId);
    // Closes the reporters' handles and the shared view.
    void Close() {}
};
