// Power and session notices from logind, the login manager, over the
// system bus: the machine is about to sleep or has woken (the signal
// PrepareForSleep) and a user has logged on (SessionNew). They stand in for
// the service manager's power and session-change controls
// (service_dispatcher.h). Only the manager's own signals count: the match
// names logind's bus name as the sender, which only logind may own, so no
// other process on the bus can fake a notice.
//
// Without a system bus (no logind running) nothing is watched and no
// notice ever comes. The bus is the one DBUS_SYSTEM_BUS_ADDRESS names, else
// the system's.
//
// Thread-safety: a watcher is created and destroyed by one thread; the
// callback runs on the watcher's own thread.
#pragma once

#include "platform/base/win_types.h"

#include <functional>
#include <memory>

enum class LogindNotice {
    Suspending,   // PrepareForSleep(true)
    Resumed,      // PrepareForSleep(false)
    SessionLogon, // SessionNew, with the session's number
};

class LogindWatcher {
public:
    // sessionId: the new session's number (SessionLogon only; sessions whose
    // names are no number, such as a greeter's "c1", are not reported).
    using Callback = std::function<void(LogindNotice notice, DWORD sessionId)>;

    explicit LogindWatcher(Callback callback);
    // Stops watching and waits for a callback under way.
    ~LogindWatcher();
    LogindWatcher(const LogindWatcher&) = delete;
    LogindWatcher& operator=(const LogindWatcher&) = delete;

    // False when no system bus could be had.
    bool IsWatching() const;

private:
    struct Connection;
    const std::unique_ptr<Connection> connection;
};
