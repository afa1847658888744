/*
 * Wraps the POSIX socket calls so that they fail the Winsock way, with SOCKET_ERROR or
 * INVALID_SOCKET returned and the code in the last error. ConnectSocket owns its descriptor until
 * it succeeds; from then on the caller must close it with closesocket. SendSocket and
 * ReceiveSocket make one transfer, which may be shorter than asked, so the returned count matters.
 */
#include "platform/sockets/socket_errors.h"
#include "platform/sockets/sockets.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

SOCKET ConnectSocket(const SocketAddress& address, DWORD timeout, SocketStopTest stopRequested)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        FailSocketCall();
        return INVALID_SOCKET;
    }
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(address.bytes), socklen_t(address.length)) == 0)
        return descriptor;
    if (errno != EINPROGRESS) {
        // Taken before close, which may overwrite errno.
        FailSocketCall();
        close(descriptor);
        return INVALID_SOCKET;
    }
    const DWORD waited = WaitForSocket(descriptor, SocketWait::Writable, timeout, stopRequested);
    int error = 0;
    socklen_t length = sizeof error;
    // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded, with 0
    // for a connected socket.
    if (waited == 0 && getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (waited == 0 && error == 0)
        return descriptor;
    // WAIT_TIMEOUT is not a Winsock code and is translated; any other nonzero result of the wait
    // already is one.
    if (waited == WAIT_TIMEOUT)
        WSASetLastError(WSAETIMEDOUT);
    else if (waited == 0)
        WSASetLastError(WinsockErrorFromErrno(error));
    else
        WSASetLastError(int(waited));
    close(descriptor);
    return INVALID_SOCKET;
}

int SetSocketNoDelay(SOCKET socket)
{
    const int on = 1;
    if (setsockopt(GetSocketDescriptor(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        return FailSocketCall();
    return 0;
}

int SetSocketBlocking(SOCKET socket, bool blocking)
{
    const int descriptor = GetSocketDescriptor(socket);
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0)
        return FailSocketCall();
    // Changes O_NONBLOCK alone and keeps the other flags; the second fcntl is skipped when the
    // mode is already right.
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    if (wanted != flags && fcntl(descriptor, F_SETFL, wanted) != 0)
        return FailSocketCall();
    return 0;
}

int SendSocket(SOCKET socket, const void* data, std::size_t length)
{
    // The count is returned as an int, so a single call must not move more than INT_MAX bytes.
    const std::size_t chunk = length > INT_MAX ? std::size_t(INT_MAX) : length;
    for (;;) {
        const ssize_t sent = send(GetSocketDescriptor(socket), data, chunk, MSG_NOSIGNAL);
        if (sent >= 0)
            return int(sent);
        // A call interrupted by a signal before it moved data is simply repeated.
        if (errno != EINTR)
            return FailSocketCall();
    }
}

int ReceiveSocket(SOCKET socket, void* buffer, std::size_t size)
{
    const std::size_t chunk = size > INT_MAX ? std::size_t(INT_MAX) : size;
    for (;;) {
        const ssize_t received = recv(GetSocketDescriptor(socket), buffer, chunk, 0);
        if (received >= 0)
            return int(received);
        if (errno != EINTR)
            return FailSocketCall();
    }
}

int ShutdownSocketSend(SOCKET socket)
{
    // Closes the sending half only: data from the peer can still be received.
    return shutdown(GetSocketDescriptor(socket), SHUT_WR) == 0 ? 0 : FailSocketCall();
}

int closesocket(SOCKET socket)
{
    return close(GetSocketDescriptor(socket)) == 0 ? 0 : FailSocketCall();
}
