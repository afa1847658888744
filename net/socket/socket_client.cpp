#include "net/socket/socket_client.h"

#include "net/socket/socket_wait_limit.h"
#include "runtime/log/log.h"
#include "runtime/threads/stop_utils.h"

#include <algorithm>
#include <random>

namespace {

// The most plain bytes one TLS record holds.
constexpr std::size_t sendBufferBytes = 16384;

// Repeated connections spread over the servers behind one host name.
void ShuffleAddresses(std::vector<SocketAddress>& addresses)
{
    thread_local std::mt19937 generator{std::random_device{}()};
    std::shuffle(addresses.begin(), addresses.end(), generator);
}

} // namespace

SocketClient::SocketClient() = default;

SocketClient::~SocketClient()
{
    SocketClient::Close();
}

bool SocketClient::RefuseInState(const char* operation)
{
    LogError("Invalid socket state for %s: %d", operation, state);
    error = WSAEINVAL;
    return false;
}

bool SocketClient::Connect(const std::string& host, int port)
{
    if (state != SocketStateNew && state != SocketStateClosed)
        return RefuseInState("connect");
    state = SocketStateClosed;
    endedCleanly = false;
    wentSilent = false;
    addresses.clear();
    const wxString hostText = wxString::FromUTF8(host);
    if (ResolveHostAddresses(host, port, addresses) != 0) {
        error = WSAGetLastError();
        LogError("Failed to lookup host %s: %d", hostText, error);
        return false;
    }
    ShuffleAddresses(addresses);
    for (const SocketAddress& address : addresses) {
        socket = ConnectSocket(address, ServerWaitLimit(socketWaitLimit), IsStopRequested);
        if (socket != INVALID_SOCKET)
            break;
        error = WSAGetLastError();
        if (error == int(WSAEINTR))
            return false;
        const std::wstring shown = FormatSocketAddress(address);
        if (shown.empty())
            LogError("Connection failed to %s:%d: %d", hostText, port, error);
        else
            LogError("Connection failed to %s:%d (%s): %d", hostText, port, shown, error);
    }
    if (socket == INVALID_SOCKET)
        return false;
    // The buffers are left to the kernel's tuning: fixed at 64 KiB each way
    // they kept a restore's server waiting on every write of the client
    // and the client on every slow step of the server, and they cap a
    // distant server's rate (some 13 Mbit/s at 40 ms).

    // Sends gather small pieces into records themselves (Send's "more"); a
    // request's last small piece held back for the peer's delayed
    // acknowledgement of the one before cost some 40 ms a session.
    if (SetSocketNoDelay(socket) != 0)
        LogError("Failed to send without delay: %d", WSAGetLastError());
    state = SocketStateConnected;
    return true;
}

bool SocketClient::Send(const void* data, std::size_t length, bool more)
{
    if (state != SocketStateConnected)
        return RefuseInState("send");
    const char* next = static_cast<const char*>(data);
    // Buffered bytes go first, topped up to whole records.
    while (length > 0 && (more || !unsent.empty())) {
        const std::size_t taken = std::min(length, sendBufferBytes - unsent.size());
        unsent.insert(unsent.end(), next, next + taken);
        next += taken;
        length -= taken;
        if (unsent.size() == sendBufferBytes && !Flush())
            return false;
    }
    if (!more && !Flush())
        return false;
    return length == 0 || Transmit(next, length);
}

bool SocketClient::Flush()
{
    if (unsent.empty())
        return true;
    if (state != SocketStateConnected) {
        unsent.clear();
        return RefuseInState("send");
    }
    // After a failure the peer may have part of them: they are not offered
    // again.
    const bool sent = Transmit(unsent.data(), unsent.size());
    unsent.clear();
    return sent;
}

bool SocketClient::Transmit(const void* data, std::size_t length)
{
    const char* next = static_cast<const char*>(data);
    const SocketWaitBudget budget;
    while (length > 0) {
        const int sent = SendSocket(socket, next, length);
        if (sent > 0) {
            next += sent;
            length -= std::size_t(sent);
            continue;
        }
        if (!WaitAfterFailure(SocketWait::Writable, budget.Left(), "send"))
            return false;
    }
    return true;
}

bool SocketClient::WaitAfterFailure(SocketWait direction, DWORD timeLeft, const char* operation)
{
    int failure = WSAGetLastError();
    if (failure == int(WSAEWOULDBLOCK)) {
        if (direction == SocketWait::Readable)
            BeforeReceiveWait();
        failure = int(WaitForSocket(socket, direction, timeLeft, IsStopRequested));
        if (failure == 0)
            return true;
        // A stop request or the end of the wait limit fails the call
        // without a message; the caller reports it.
        if (failure == int(WSAEINTR) || failure == int(WAIT_TIMEOUT)) {
            error = failure == int(WSAEINTR) ? int(WSAEINTR) : int(WSAETIMEDOUT);
            wentSilent = wentSilent || failure == int(WAIT_TIMEOUT);
            return false;
        }
    }
    error = failure;
    LogError("Network %s failed: %d", operation, failure);
    return false;
}

bool SocketClient::Receive(void* buffer, std::size_t& size)
{
    const std::size_t capacity = size;
    size = 0;
    if (state != SocketStateConnected)
        return RefuseInState("recv");
    if (!Flush())
        return false;
    const SocketWaitBudget budget;
    for (;;) {
        const int received = ReceiveSocket(socket, buffer, capacity);
        if (received > 0) {
            size = std::size_t(received);
            return true;
        }
        if (received == 0) {
            endedCleanly = true;
            return false;
        }
        if (!WaitAfterFailure(SocketWait::Readable, budget.Left(), "recv"))
            return false;
    }
}

int SocketClient::TryReceive(void* buffer, std::size_t& size)
{
    const std::size_t capacity = size;
    size = 0;
    if (state != SocketStateConnected) {
        RefuseInState("recv");
        return TryReceiveFailed;
    }
    const int received = ReceiveSocket(socket, buffer, capacity);
    if (received > 0) {
        size = std::size_t(received);
        return TryReceiveData;
    }
    if (received == 0)
        return TryReceiveNothing;
    error = WSAGetLastError();
    if (error == int(WSAEWOULDBLOCK))
        return TryReceiveNothing;
    LogError("Network recv failed: %d", error);
    return TryReceiveFailed;
}

void SocketClient::Close()
{
    unsent.clear();
    if (socket != INVALID_SOCKET) {
        if (state == SocketStateConnected)
            ShutdownSocketSend(socket);
        closesocket(socket);
        socket = INVALID_SOCKET;
    }
    state = SocketStateClosed;
}

bool SocketClient::WaitToRead(DWORD timeout) const
{
    return socket != INVALID_SOCKET && WaitForSocket(socket, SocketWait::Readable, timeout, IsStopRequested) == 0;
}
