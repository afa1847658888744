/*
 * Turns errno values into Winsock codes and stores them in the last error that GetLastError reads,
 * so socket errors share one slot with the rest. FailSocketCall has to follow the failed call
 * directly, while errno still belongs to it. Code that lets a library use the descriptor calls
 * ClearSocketError before it and TakeSocketError after it.
 */
#include "platform/sockets/socket_errors.h"

#include "platform/base/last_error.h"
#include "platform/sockets/sockets.h"

#include <cerrno>
#include <csignal>

int WinsockErrorFromErrno(int errnoValue)
{
    switch (errnoValue) {
    case 0: return 0;
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    // Winsock reports a non-blocking connect under way as would-block too.
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EINTR: return WSAEINTR;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH:
    case EHOSTDOWN: return WSAEHOSTUNREACH;
    // An errno without a case still gives a failure code, never 0.
    default: return WSAEINVAL;
    }
}

int FailSocketCall()
{
    WSASetLastError(WinsockErrorFromErrno(errno));
    return SOCKET_ERROR;
}

int WSAStartup(WORD requestedVersion, WSADATA* data)
{
    // The low byte is the major version: 0x0202 is 2.2 and passes, 0x0101 is 1.1 and is refused.
    const int major = requestedVersion & 0xFF;
    const int minor = requestedVersion >> 8;
    if (major != 2 || minor > 2)
        return WSAVERNOTSUPPORTED;
    // The TLS library writes to sockets with plain write calls, which would
    // raise the broken-pipe signal when the peer has gone; Windows has no
    // such signal, and every caller handles the failed write.
    std::signal(SIGPIPE, SIG_IGN);
    data->wVersion = requestedVersion;
    data->wHighVersion = MAKEWORD(2, 2);
    return 0;
}

int WSAGetLastError()
{
    return int(GetLastError());
}

void WSASetLastError(int error)
{
    SetLastError(DWORD(error));
}

int GetSocketDescriptor(SOCKET socket)
{
    return int(socket);
}

void ClearSocketError()
{
    // A successful call need not reset errno, so without this TakeSocketError could report an
    // older failure.
    errno = 0;
    WSASetLastError(0);
}

int TakeSocketError()
{
    const int error = WinsockErrorFromErrno(errno);
    WSASetLastError(error);
    return error;
}
