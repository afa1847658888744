// The bound of every wait of the socket clients.
#pragma once

#include "platform/base/win_types.h"
#include "platform/system/tick_count.h"

// A connect, send, receive or handshake waits at most this long in all.
constexpr DWORD socketWaitLimit = 300000;

// What is left of one operation's wait limit.
class SocketWaitBudget {
public:
    SocketWaitBudget() : start(GetTickCount()) {}
    DWORD Left() const
    {
        const DWORD elapsed = GetTickCount() - start;
        return elapsed >= socketWaitLimit ? 0 : socketWaitLimit - elapsed;
    }

private:
    DWORD start;
};
