/*
 * Moves whole blocks of bytes over a connected socket, although one read or send may take only a
 * part. ReceiveExactly fixes a single deadline at its start and gives each WaitReadable only what
 * is left of it; SendAll keeps no deadline and loops until everything is out or send fails.
 */
#include "platform/desktop/socket_wire.h"

#include "platform/base/last_error.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

std::chrono::steady_clock::time_point DeadlineAfter(DWORD milliseconds)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

DWORD MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    // Negative once the deadline has passed; the test below keeps such a count from wrapping to a
    // huge unsigned wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? DWORD(left) : 0;
}

bool WaitReadable(int connection, DWORD milliseconds)
{
    for (;;) {
        pollfd waiting{connection, POLLIN, 0};
        const int ready = poll(&waiting, 1, int(milliseconds));
        if (ready < 0 && errno == EINTR)
            continue;
        // A closed or failed connection also counts as ready, so the caller's read is what tells
        // these from data.
        return ready > 0;
    }
}

bool ReceiveExactly(int connection, void* data, size_t size, DWORD milliseconds)
{
    // One deadline for all parts: a peer that sends a byte at a time just
    // within the bound would otherwise hold the reader size times as long.
    const auto deadline = DeadlineAfter(milliseconds);
    auto* bytes = static_cast<char*>(data);
    for (size_t done = 0; done < size;) {
        if (!WaitReadable(connection, MillisecondsLeft(deadline))) {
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
        // After a short send of 10 of 25 bytes, the next one starts at byte 10 with 15 left.
        done += size_t(count);
    }
    return true;
}
