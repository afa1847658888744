// The TLS client and the process-wide TLS context.
//
// The context (TLS 1.2 or later; TLS 1.2 only with ECDHE key exchange and
// AEAD ciphers, TLS 1.3 with the library's suites) trusts the CA
// certificates of the Config folder ("ca.pem") and presents the client
// certificate with its chain ("client.pem") and key ("client.key", readable
// by the service's account only; an encrypted PEM key is opened with the
// value key of the built-in secrets). The certificate files must be owned
// by a trusted owner and writable by nobody else, like module files. Every
// connection verifies the server: the handshake itself fails on an
// untrusted, expired or not-yet-valid certificate or one for another host
// name, and the client then reports SocketStateNotVerified. When our own
// files did not load (a key others may read, a missing CA file) no
// handshake is tried and the state is SocketStateNoCredentials. A server
// that refuses the handshake leaves SocketStateTlsFailure. A session cut
// without its close notification ends receiving like a close, but
// EndedCleanly tells it apart.
//
// Thread-safety: InitializeNetwork and CleanUpSsl run while no client exists
// on another thread (service start and stop). A client is used by one
// thread at a time.
#pragma once

#include "net/socket/socket_client.h"

#include <memory>
#include <string>

typedef struct ssl_st SSL;

// Context states.
enum SslContextState : std::int32_t {
    SslContextReady = 0,
    SslContextMissing = 3,        // could not be allocated, or not built yet
    SslContextCertificates = 4,   // built, but a certificate or the key did not load
};

// Starts the socket layer (version 2.0) and builds the TLS context. False
// only when the socket layer is unusable; a context that could not be made
// makes every TLS connection fail (state 3 or 4) instead.
bool InitializeNetwork();
// Builds the TLS context unless it exists; a failure is logged and kept in
// the context state.
void InitializeSslContext();
std::int32_t GetSslContextState();
// The result code of a TLS connection that failed in state; otherwise for
// the states that are no certificate fault.
std::int32_t TlsFailureResult(std::int32_t state, std::int32_t otherwise);
// Frees the context and the TLS library's tables of this thread.
void CleanUpSsl();

class SSLSocketClient : public SocketClient {
public:
    // deferredStart: Connect opens only the TCP connection and TLS starts
    // with StartSsl (after a proxy's CONNECT). State 3 without a context.
    explicit SSLSocketClient(bool deferredStart = false);
    ~SSLSocketClient() override;

    // Takes over the connection of a connected plain client (socket, state,
    // error, addresses) as a client whose TLS starts with StartSsl.
    // REQUIRES: no bytes of plain wait in its send buffer.
    static std::unique_ptr<SSLSocketClient> FromPlainConnection(std::unique_ptr<SocketClient> plain);

    // Connects and, unless deferred, runs the handshake for host.
    bool Connect(const std::string& host, int port) override;
    // Runs the handshake on the connected socket, sending host as the server
    // name and requiring the server's certificate to be valid for it.
    // On a stop request it fails and leaves the connection to the caller.
    virtual bool StartSsl(const std::string& host);

    bool Receive(void* buffer, std::size_t& size) override;
    // TryReceiveFailed, not TryReceiveNothing, when the peer has closed.
    int TryReceive(void* buffer, std::size_t& size) override;
    void Close() override;
    // At once while the TLS layer holds received bytes.
    bool WaitToRead(DWORD timeout) const override;
    bool IsSecure() const override { return started; }

protected:
    bool Transmit(const void* data, std::size_t length) override;

private:
    void FreeSession();

    bool deferredStart;
    bool started = false;
    SSL* session = nullptr;
};
