#include "platform/sockets/socket_errors.h"
#include "platform/sockets/sockets.h"
#include "platform/system/tick_count.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace {

// A round of every wait: short enough that a stop request ends it at once.
constexpr DWORD roundMilliseconds = 10;

} // namespace

DWORD WaitForSocket(SOCKET socket, SocketWait wait, DWORD timeout, SocketStopTest stopRequested)
{
    pollfd entry{};
    entry.fd = GetSocketDescriptor(socket);
    entry.events = wait == SocketWait::Readable ? POLLIN : POLLOUT;
    const DWORD start = GetTickCount();
    for (;;) {
        if (timeout != 0 && stopRequested != nullptr && stopRequested())
            return WSAEINTR;
        const DWORD elapsed = GetTickCount() - start;
        const DWORD left = elapsed >= timeout ? 0 : timeout - elapsed;
        entry.revents = 0;
        const int ready = poll(&entry, 1, int(std::min(left, roundMilliseconds)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            FailSocketCall();
            return DWORD(WSAGetLastError());
        }
        if (ready > 0) {
            // A readable wait reports the peer's close or a reset as ready:
            // the receive that follows tells which.
            if (wait == SocketWait::Writable && (entry.revents & (POLLERR | POLLHUP)) != 0) {
                int error = 0;
                socklen_t length = sizeof error;
                if (getsockopt(entry.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
                const int code = WinsockErrorFromErrno(error != 0 ? error : ECONNRESET);
                WSASetLastError(code);
                return DWORD(code);
            }
            return 0;
        }
        if (left == 0)
            return WAIT_TIMEOUT;
    }
}
