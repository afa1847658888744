// Stand-in for the Windows socket calls of the socket client: name
// resolution, connecting with a time limit, non-blocking send and receive,
// and readiness waits that a stop test cuts short. Errors are the Winsock
// codes (WSAE*) in the calling thread's last error (WSAGetLastError).
//
// Sockets are IPv4 stream sockets. Writing to a connection the peer has
// closed fails with WSAECONNRESET instead of raising a signal: sends pass
// the no-signal flag, and WSAStartup ignores the broken-pipe signal for the
// process, since the TLS library writes to the socket itself.
//
// Thread-safety: every call is safe from any thread; one socket is used by
// one thread at a time.
#pragma once

#include "platform/base/win_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using SOCKET = std::intptr_t;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
};

constexpr WORD MAKEWORD(BYTE low, BYTE high)
{
    return WORD(low | (WORD(high) << 8));
}

// Starts the socket layer: data receives the version in use (the requested
// one when it is 2.0 to 2.2). 0 or WSAVERNOTSUPPORTED.
int WSAStartup(WORD requestedVersion, WSADATA* data);

int WSAGetLastError();
void WSASetLastError(int error);

// One resolved address, as the system holds it.
struct SocketAddress {
    alignas(8) unsigned char bytes[128];
    unsigned length = 0;
};

// The IPv4 addresses of host (UTF-8) with port. 0, or WSAHOST_NOT_FOUND,
// WSATRY_AGAIN, WSANO_DATA or WSAENOBUFS (also set as the last error).
int ResolveHostAddresses(const std::string& host, int port, std::vector<SocketAddress>& addresses);

// "a.b.c.d:port"; empty when the address cannot be shown.
std::wstring FormatSocketAddress(const SocketAddress& address);

// Asked between the rounds of every wait (at most 10 ms apart); true ends
// the wait with WSAEINTR.
using SocketStopTest = bool (*)();

// Opens a stream socket and connects it to address within timeout ms. The
// socket is left non-blocking. INVALID_SOCKET with the last error set
// (WSAEINTR after a stop request, WSAETIMEDOUT after the time).
SOCKET ConnectSocket(const SocketAddress& address, DWORD timeout, SocketStopTest stopRequested);

// Segments sent as soon as written (TCP_NODELAY), for callers that gather
// their writes themselves. 0 or SOCKET_ERROR.
int SetSocketNoDelay(SOCKET socket);
// Blocking or non-blocking mode (FIONBIO). 0 or SOCKET_ERROR.
int SetSocketBlocking(SOCKET socket, bool blocking);

// Bytes sent, or SOCKET_ERROR (WSAEWOULDBLOCK when the buffer is full).
int SendSocket(SOCKET socket, const void* data, std::size_t length);
// Bytes received, 0 when the peer closed, or SOCKET_ERROR (WSAEWOULDBLOCK
// when nothing is there yet).
int ReceiveSocket(SOCKET socket, void* buffer, std::size_t size);

enum class SocketWait { Readable, Writable };

// Waits up to timeout ms for the socket to become readable (data or the
// peer's close) or writable. 0 when it is, WAIT_TIMEOUT, WSAEINTR on a
// stop request, or the socket's error. A timeout of 0 only looks.
DWORD WaitForSocket(SOCKET socket, SocketWait wait, DWORD timeout, SocketStopTest stopRequested);

// shutdown(SD_SEND). 0 or SOCKET_ERROR.
int ShutdownSocketSend(SOCKET socket);
int closesocket(SOCKET socket);

// For a library that reads and writes the socket itself (TLS): the
// descriptor to hand it, and the error its last socket call left, taken
// into the last error (0 when there was none since ClearSocketError).
int GetSocketDescriptor(SOCKET socket);
void ClearSocketError();
int TakeSocketError();
