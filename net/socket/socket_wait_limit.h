// The bound of every wait of the socket clients, and of the sessions' own
// waits for a server.
#pragma once

#include "platform/base/win_types.h"
#include "platform/system/tick_count.h"

// A connect, send, receive or handshake waits at most this long in all.
constexpr DWORD socketWaitLimit = 300000;

// limit, or the shorter limit in milliseconds that the environment variable
// VANTOR_SERVER_WAIT_MS gives: the seam through which tests let a silent
// server's waits run out in moments. It never lengthens a wait.
DWORD ServerWaitLimit(DWORD limit);

// What is left of one operation's wait limit.
class SocketWaitBudget {
public:
    SocketWaitBudget() : start(GetTickCount()), limit(ServerWaitLimit(socketWaitLimit)) {}
    DWORD Left() const
    {
        const DWORD elapsed = GetTickCount() - start;
        return elapsed >= limit ? 0 : limit - elapsed;
    }

private:
    DWORD start;
    DWORD limit;
};
