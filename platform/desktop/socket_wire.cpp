#include "platform/desktop/socket_wire.h"

#include "platform/base/last_error.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

bool WaitReadable(int connection, DWORD milliseconds)
{
    for (;;) {
        pollfd waiting{connection, POLLIN, 0};
        const int ready = poll(&waiting, 1, int(milliseconds));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

bool ReceiveExactly(int connection, void* data, size_t size, DWORD milliseconds)
{
    auto* bytes = static_cast<char*>(data);
    for (size_t done = 0; done < size;) {
        if (!WaitReadable(connection, milliseconds)) {
            SetLastError(WAIT_TIMEOUT);
            return false;
        }
        const ssize_t count = read(connection, bytes + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return FailWithErrno();
        if (count == 0) {
            SetLastError(ERROR_BROKEN_PIPE);
            return false;
        }
        done += size_t(count);
    }
    return true;
}

bool SendAll(int connection, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t count = send(connection, bytes + done, size - done, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return FailWithErrno();
        done += size_t(count);
    }
    return true;
}
