// A blocking TCP client over a non-blocking socket. Every wait (connect,
// send, receive) is bounded to about 300 s and ends early when the calling
// worker thread is asked to stop, so that a stopped worker returns promptly.
// A wait that runs out its bound is remembered (WentSilent), so that a
// caller can tell a server that stopped answering from one that went away.
// A sender of many small pieces marks them as having more to follow: they
// wait in a buffer of one full TLS record and go out together, so that the
// peer gets whole records instead of a record and a write per piece.
//
// Thread-safety: one client is used by one thread at a time.
#pragma once

#include "platform/sockets/sockets.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum SocketState : std::int32_t {
    SocketStateNew = 0,
    SocketStateConnected = 1,
    SocketStateClosed = 2,
    SocketStateTlsFailure = 3,      // no TLS context, the session could not be attached, or the
                                    // server refused the handshake (a TLS version or cipher of ours)
    SocketStateNotVerified = 4,     // the server's certificate failed verification
    SocketStateNoCredentials = 5,   // our own certificates or key did not load: nothing was sent
};

// What TryReceive found.
enum TryReceiveResult : int {
    TryReceiveData = 0,
    TryReceiveNothing = 1, // nothing available now (plain client: also a closed peer)
    TryReceiveFailed = 2,
};

class SocketClient {
public:
    SocketClient();
    virtual ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    // Resolves host (UTF-8) and connects to the first of its addresses, taken
    // in a fresh random order, that answers. REQUIRES: state new or closed.
    // On success the state is connected; on failure closed.
    virtual bool Connect(const std::string& host, int port);
    // Sends all bytes, after those still buffered, or fails. more: further
    // bytes follow soon, so these may wait in the buffer (which is sent
    // whenever it fills) for a later Send without more, Flush or Receive.
    // A failure may concern bytes of earlier calls; the stream is then cut
    // and the connection only fit to be closed. REQUIRES: state connected.
    bool Send(const void* data, std::size_t length, bool more = false);
    // Sends the buffered bytes; true when none wait. Fails like Send.
    bool Flush();
    // Sends what is buffered, then waits for at least one byte; size in:
    // the buffer's size, out: the bytes received (0 on failure, and when
    // the peer closed).
    virtual bool Receive(void* buffer, std::size_t& size);
    // Like Receive without waiting, and without sending: a poll between
    // Sends with more leaves the buffer. Size is 0 unless TryReceiveData.
    virtual int TryReceive(void* buffer, std::size_t& size);
    // Shuts the sending side down and closes, dropping buffered bytes;
    // state closed.
    virtual void Close();

    // Called on the receiving thread each time a Receive is about to wait
    // for the peer, so that a reader holding work back while data flow
    // (progress events) hands it on before the wait; empty: none.
    void SetReceiveWaitHook(std::function<void()> hook) { receiveWaitHook = std::move(hook); }

    // True when a byte (or the peer's close) can be read without waiting.
    bool CanRead() const { return WaitToRead(0); }
    // Waits up to timeout ms until CanRead holds; false when the time
    // passed, the calling worker thread was asked to stop or the wait
    // failed.
    virtual bool WaitToRead(DWORD timeout) const;

    // True when the bytes travel inside TLS (a started TLS session).
    virtual bool IsSecure() const { return false; }
    // After a failed receive: true when the peer ended its side in the
    // orderly way of the transport (a TCP close; inside TLS, the close
    // notification), so that what came before is all it meant to send.
    // False for a reset, a TLS session cut without its close notification,
    // and every other failure.
    bool EndedCleanly() const { return endedCleanly; }
    // True once a wait of this connection after its TCP connect (the TLS
    // handshake, a send the peer did not take, a receive) ran out its
    // bound: the peer is there but does not answer. Cleared by Connect.
    bool WentSilent() const { return wentSilent; }

    std::int32_t GetState() const { return state; }
    // The last socket (WSAE*) or TLS error code seen; WSAEINVAL after an
    // operation in a wrong state.
    std::int32_t GetError() const { return error; }

protected:
    // Writes all bytes to the connection now, or fails.
    virtual bool Transmit(const void* data, std::size_t length);
    // Logs the wrong-state message of operation and fails the call.
    bool RefuseInState(const char* operation);
    // After a failed send or receive: waits while the socket would block.
    // True when it is ready again; otherwise sets error and, unless a stop
    // request or the wait limit ended the wait, logs "Network <operation>
    // failed: %d". The wait limit's end sets wentSilent.
    bool WaitAfterFailure(SocketWait direction, DWORD timeLeft, const char* operation);
    void BeforeReceiveWait() const
    {
        if (receiveWaitHook)
            receiveWaitHook();
    }

    std::int32_t state = SocketStateNew;
    std::int32_t error = 0;
    bool endedCleanly = false;
    bool wentSilent = false;
    SOCKET socket = INVALID_SOCKET;
    std::vector<SocketAddress> addresses;
    // Bytes of Sends with more, fewer than one record.
    std::vector<char> unsent;
    std::function<void()> receiveWaitHook;

    // Takes a plain client's connection over (FromPlainConnection).
    friend class SSLSocketClient;
};
