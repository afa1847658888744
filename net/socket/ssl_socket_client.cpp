#include "net/socket/ssl_socket_client.h"

#include "net/socket/socket_wait_limit.h"
#include "net/socket/ssl_context.h"
#include "runtime/log/log.h"
#include "runtime/threads/stop_utils.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <wx/datetime.h>

#include <climits>

namespace {

int ClampToInt(std::size_t size)
{
    return size > std::size_t(INT_MAX) ? INT_MAX : int(size);
}

wxString AsnTimeText(const ASN1_TIME* time)
{
    if (time == nullptr)
        return wxString();
    return wxString::FromUTF8(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)), ASN1_STRING_length(time));
}

// Logs each queued TLS error under format ("%d, %s" or "%s"); true when
// there was one.
bool LogQueuedErrors(bool withCode)
{
    bool logged = false;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        if (withCode)
            LogError("Failed to connect SSL session (error queue): %d, %s", int(code), text);
        else
            LogError("SSL err: %s", text);
        logged = true;
    }
    return logged;
}

// The verification failure of the handshake, with the certificate's dates
// when they were the reason.
void LogVerifyFailure(SSL* session, long result)
{
    LogError("SSL certificate verification failed: %d: %s", int(result), X509_verify_cert_error_string(result));
    if (result != X509_V_ERR_CERT_NOT_YET_VALID && result != X509_V_ERR_CERT_HAS_EXPIRED)
        return;
    // A refused certificate is not made the session's peer; the chain the
    // server sent still holds it first.
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(session);
    const X509* certificate = chain != nullptr && sk_X509_num(chain) > 0 ? sk_X509_value(chain, 0) : nullptr;
    const wxString now = wxDateTime::Now().Format("%m/%d/%Y %H:%M");
    if (result == X509_V_ERR_CERT_NOT_YET_VALID)
        LogError("Cert notBefore date: %s; Computer's date: %s",
                 AsnTimeText(certificate ? X509_get0_notBefore(certificate) : nullptr), now);
    else
        LogError("Cert notAfter date: %s; Computer's date: %s",
                 AsnTimeText(certificate ? X509_get0_notAfter(certificate) : nullptr), now);
}

// True when the queued TLS error is a peer that cut the connection without
// its close notification; the error is taken off the queue.
bool TakeUnexpectedEnd()
{
    const unsigned long code = ERR_peek_last_error();
    if (ERR_GET_LIB(code) != ERR_LIB_SSL || ERR_GET_REASON(code) != SSL_R_UNEXPECTED_EOF_WHILE_READING)
        return false;
    ERR_clear_error();
    return true;
}

// Names the server the certificate must be for: an address literal is
// matched against the certificate's addresses and sent without a server
// name, which may not be an address.
bool SetExpectedServer(SSL* session, const std::string& host)
{
    if (ASN1_OCTET_STRING* address = a2i_IPADDRESS(host.c_str())) {
        ASN1_OCTET_STRING_free(address);
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), host.c_str()) == 1;
    }
    return SSL_set_tlsext_host_name(session, host.c_str()) == 1 && SSL_set1_host(session, host.c_str()) == 1;
}

} // namespace

SSLSocketClient::SSLSocketClient(bool deferredStart) : deferredStart(deferredStart)
{
    if (!HasSslContext())
        InitializeSslContext();
    if (!HasSslContext())
        state = SocketStateTlsFailure;
}

SSLSocketClient::~SSLSocketClient()
{
    SSLSocketClient::Close();
    ERR_clear_error();
}

std::unique_ptr<SSLSocketClient> SSLSocketClient::FromPlainConnection(std::unique_ptr<SocketClient> plain)
{
    auto client = std::make_unique<SSLSocketClient>(true);
    client->state = plain->state;
    client->error = plain->error;
    client->socket = plain->socket;
    client->addresses = std::move(plain->addresses);
    plain->socket = INVALID_SOCKET;
    return client;
}

bool SSLSocketClient::Connect(const std::string& host, int port)
{
    if (!HasSslContext()) {
        state = SocketStateTlsFailure;
        return false;
    }
    if (!SocketClient::Connect(host, port))
        return false;
    return deferredStart || StartSsl(host);
}

void SSLSocketClient::FreeSession()
{
    SSL_free(session);
    session = nullptr;
    started = false;
}

bool SSLSocketClient::StartSsl(const std::string& host)
{
    if (started)
        return true;
    if (state != SocketStateConnected)
        return RefuseInState("connect");
    std::int32_t contextState = SslContextMissing;
    session = NewSslSession(contextState);
    if (session == nullptr || contextState != SslContextReady) {
        // A fault of the Config folder's files, not of the server: the
        // service log names the file and why it was refused.
        const std::int32_t failure = session == nullptr ? SocketStateTlsFailure : SocketStateNoCredentials;
        Close();
        state = failure;
        return false;
    }
    if (SSL_set_fd(session, GetSocketDescriptor(socket)) != 1) {
        LogError("Failed to attach SSL context to connection: %d", SSL_get_error(session, 0));
        Close();
        state = SocketStateTlsFailure;
        return false;
    }
    if (!SetExpectedServer(session, host)) {
        LogError("Failed to attach SSL context to connection: %d", SSL_get_error(session, 0));
        Close();
        state = SocketStateTlsFailure;
        return false;
    }
    ERR_clear_error();
    const SocketWaitBudget budget;
    for (;;) {
        ClearSocketError();
        const int result = SSL_connect(session);
        if (result == 1)
            break;
        const int code = SSL_get_error(session, result);
        const long verifyResult = SSL_get_verify_result(session);
        if (verifyResult != X509_V_OK) {
            LogVerifyFailure(session, verifyResult);
            ERR_clear_error();
            Close();
            state = SocketStateNotVerified;
            error = int(verifyResult);
            return false;
        }
        SocketWait wait = code == SSL_ERROR_WANT_WRITE ? SocketWait::Writable : SocketWait::Readable;
        if (code == SSL_ERROR_SYSCALL) {
            const bool logged = LogQueuedErrors(true);
            const int socketError = TakeSocketError();
            if (socketError == 0 && !logged) {
                // The server closed the connection during the handshake.
                if (IsStopRequested())
                    return false;
                Close();
                return false;
            }
            if (socketError != int(WSAEWOULDBLOCK)) {
                LogError("Failed to connect SSL session (SSL_connect, WSAGetLastError): %d,%d", result, socketError);
                error = socketError;
                Close();
                return false;
            }
        } else if (code == SSL_ERROR_SSL && TakeUnexpectedEnd()) {
            // The server closed the connection during the handshake.
            LogError("Failed to connect SSL session: the server closed the connection");
            error = code;
            Close();
            return false;
        } else if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) {
            // The server refused the handshake (a protocol version or cipher
            // it will not speak): a TLS failure, not an unreachable host.
            LogQueuedErrors(true);
            LogError("Failed to connect SSL session (SSL_connect, SSL_get_error): %d,%d", result, code);
            error = code;
            Close();
            state = SocketStateTlsFailure;
            return false;
        }
        const DWORD waited = WaitForSocket(socket, wait, budget.Left(), IsStopRequested);
        if (waited == WSAEINTR)
            return false; // the connection is left for the caller to close
        if (waited == WAIT_TIMEOUT) {
            LogError("Failed to connect SSL session before timeout (SSL_connect, SSL_get_error): %d,%d", result, code);
            Close();
            error = int(WSAETIMEDOUT);
            wentSilent = true;
            return false;
        }
        // Any other outcome of the wait shows in the next round's result.
    }
    state = SocketStateConnected;
    started = true;
    return true;
}

bool SSLSocketClient::Transmit(const void* data, std::size_t length)
{
    if (!started)
        return SocketClient::Transmit(data, length);
    const char* next = static_cast<const char*>(data);
    const SocketWaitBudget budget;
    while (length > 0) {
        ClearSocketError();
        // After a want-read or want-write the same bytes are offered again,
        // as the TLS library requires.
        const int written = SSL_write(session, next, ClampToInt(length));
        if (written > 0) {
            next += written;
            length -= std::size_t(written);
            continue;
        }
        int failure = SSL_get_error(session, written);
        SocketWait wait = failure == SSL_ERROR_WANT_READ ? SocketWait::Readable : SocketWait::Writable;
        if (failure == SSL_ERROR_SYSCALL)
            failure = TakeSocketError();
        if (failure != SSL_ERROR_WANT_READ && failure != SSL_ERROR_WANT_WRITE && failure != int(WSAEWOULDBLOCK)) {
            error = failure;
            ERR_clear_error();
            LogError("Network send failed: %d", failure);
            return false;
        }
        const DWORD waited = WaitForSocket(socket, wait, budget.Left(), IsStopRequested);
        if (waited == WSAEINTR || waited == WAIT_TIMEOUT) {
            error = waited == WSAEINTR ? int(WSAEINTR) : int(WSAETIMEDOUT);
            wentSilent = wentSilent || waited == WAIT_TIMEOUT;
            return false;
        }
    }
    return true;
}

bool SSLSocketClient::Receive(void* buffer, std::size_t& size)
{
    if (!started)
        return SocketClient::Receive(buffer, size);
    const std::size_t capacity = size;
    size = 0;
    if (state != SocketStateConnected)
        return RefuseInState("recv");
    if (!Flush())
        return false;
    ERR_clear_error();
    const SocketWaitBudget budget;
    for (;;) {
        ClearSocketError();
        const int received = SSL_read(session, buffer, ClampToInt(capacity));
        if (received > 0) {
            size = std::size_t(received);
            return true;
        }
        const int code = SSL_get_error(session, received);
        SocketWait wait = code == SSL_ERROR_WANT_WRITE ? SocketWait::Writable : SocketWait::Readable;
        switch (code) {
        case SSL_ERROR_ZERO_RETURN:
            // The peer's close notification: everything it sent has come.
            endedCleanly = true;
            return false;
        case SSL_ERROR_SSL:
            error = code;
            // A cut without the close notification is no TLS error of
            // ours; the caller decides whether what came is whole.
            if (!TakeUnexpectedEnd())
                LogQueuedErrors(false);
            return false;
        case SSL_ERROR_SYSCALL: {
            const int socketError = TakeSocketError();
            // The connection ended without the close notification.
            if (socketError == 0)
                return false;
            if (socketError != int(WSAEWOULDBLOCK)) {
                error = socketError;
                ERR_clear_error();
                LogError("Network recv failed: %d", socketError);
                return false;
            }
            break;
        }
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            break;
        default:
            error = code;
            ERR_clear_error();
            LogError("SSL recv failed: %d", code);
            return false;
        }
        BeforeReceiveWait();
        const DWORD waited = WaitForSocket(socket, wait, budget.Left(), IsStopRequested);
        if (waited == WSAEINTR || waited == WAIT_TIMEOUT) {
            error = waited == WSAEINTR ? int(WSAEINTR) : int(WSAETIMEDOUT);
            wentSilent = wentSilent || waited == WAIT_TIMEOUT;
            return false;
        }
    }
}

int SSLSocketClient::TryReceive(void* buffer, std::size_t& size)
{
    if (!started)
        return SocketClient::TryReceive(buffer, size);
    const std::size_t capacity = size;
    size = 0;
    if (state != SocketStateConnected) {
        RefuseInState("recv");
        return TryReceiveFailed;
    }
    ERR_clear_error();
    ClearSocketError();
    const int received = SSL_read(session, buffer, ClampToInt(capacity));
    if (received > 0) {
        size = std::size_t(received);
        return TryReceiveData;
    }
    const int code = SSL_get_error(session, received);
    switch (code) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        return TryReceiveNothing;
    case SSL_ERROR_ZERO_RETURN:
        return TryReceiveFailed;
    case SSL_ERROR_SSL:
        error = code;
        if (!TakeUnexpectedEnd())
            LogQueuedErrors(false);
        return TryReceiveFailed;
    case SSL_ERROR_SYSCALL: {
        const int socketError = TakeSocketError();
        if (socketError == int(WSAEWOULDBLOCK))
            return TryReceiveNothing;
        if (socketError == 0)
            return TryReceiveFailed;
        error = socketError;
        ERR_clear_error();
        LogError("Network recv failed: %d", socketError);
        return TryReceiveFailed;
    }
    default:
        error = code;
        ERR_clear_error();
        LogError("SSL recv failed: %d", code);
        return TryReceiveFailed;
    }
}

void SSLSocketClient::Close()
{
    if (session != nullptr) {
        // One attempt at the close notification: the socket stays
        // non-blocking, so a peer that reads nothing cannot hold the close.
        if (started)
            SSL_shutdown(session);
        ERR_clear_error();
        FreeSession();
    }
    SocketClient::Close();
}

bool SSLSocketClient::WaitToRead(DWORD timeout) const
{
    return (session != nullptr && SSL_pending(session) > 0) || SocketClient::WaitToRead(timeout);
}
