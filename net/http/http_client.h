// HTTP/1.1 exchanges of the service: the servers' API requests, the CONNECT
// that opens a tunnel through a proxy, update and key downloads, and proxy
// script fetches. GET, HEAD and CONNECT only, never a request body. A reply
// body streams through one receive buffer into the caller's output stream.
// A 401 or 407 is answered with the schemes of net/auth and the request is
// sent again, within one SendRequest; the body of such a challenge is read
// and dropped, never passed to the output stream. Credentials go only where
// they belong: a 407 is answered only by a client that talks to a proxy
// (SetProxyPeer), and a 401 only when it came inside TLS, so that neither a
// server posing as a proxy nor a peer on a plain connection gets an answer.
//
// Every reply is bounded: its head by HttpMaxHeadSize (interim 1xx heads,
// which are skipped, count towards it), its body by the client's body cap
// (past it the request fails and the connection is dropped), and the whole
// request by a time limit that grows with the cap. A body that runs until
// the connection closes is whole only when the peer ended the connection
// cleanly (SocketClient::EndedCleanly).
//
// A client either owns its connection (a SocketClient or a verifying
// SSLSocketClient to host and port) or borrows one from a connect callback,
// as the API requests borrow the persistent connection of their
// ServerConnection. A borrowed connection is closed when the client drops
// it but never deleted.
//
// Thread-safety: a client belongs to the thread that made it and takes no
// locks. The only cross-thread signal is that thread's stop request, which
// ends SendRequest with CancelCode::User (-9).
#pragma once

#include "net/auth/http_auth_schemes.h"
#include "net/auth/sspi.h"
#include "net/http/http_header_map.h"
#include "runtime/text/byte_buffer.h"

#include <wx/stream.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <string>

class SocketClient;
class HttpClient;

enum HttpMethod : std::int32_t {
    HttpMethodGet = 0,
    HttpMethodHead = 1,
    HttpMethodConnect = 2,
};

// "GET", "HEAD" or "CONNECT"; null for any other value.
const wchar_t* HttpMethodName(HttpMethod method);

// The body cap of a new client: enough for any text reply of the servers.
constexpr std::int64_t HttpDefaultMaxBodySize = 65536;
// A request may take this long, plus the time the largest body allowed
// takes at HttpSlowestRate bytes a second.
constexpr std::uint64_t HttpBaseTimeLimit = 300000;
constexpr std::uint64_t HttpSlowestRate = 16384;

// Milliseconds of a steady clock; tests give one of their own.
using HttpClock = std::uint64_t (*)();

// 0 with a connected client stored in *connection, or a result code. The
// callback's owner keeps the connection: the client never deletes it.
using HttpConnectCallback = std::int32_t (*)(HttpClient& client, SocketClient** connection, void* context);

// Asked on a 401 or 407 (proxy true) that no open SSPI exchange answers.
// attempt counts the calls within one SendRequest from 0. True: answer the
// offered schemes with these credentials; false: give up (result 4).
using HttpCredentialsCallback = bool (*)(HttpClient& client, HttpAuthSchemes offered, bool proxy,
                                         wxString& userName, wxString& password, wxString& domain, int attempt,
                                         void* context);

class HttpClient {
public:
    // Owns its connection to host and port; with tls the connection
    // verifies the server's certificate for host. output receives the body
    // of every reply and must outlive the client; null discards bodies.
    HttpClient(const wxString& host, std::uint16_t port, wxOutputStream* output, bool tls);
    // Borrows its connection from connect.
    HttpClient(HttpConnectCallback connect, void* connectContext, wxOutputStream* output);
    // Discards the SSPI state; an owned connection is closed and deleted.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void SetMethod(HttpMethod value) { method = value; }
    HttpMethod GetMethod() const { return method; }
    // A path with its query; an absolute "http://" URI for a plain proxy;
    // host ":" port for CONNECT.
    void SetRequestUri(const wxString& uri) { requestUri = uri; }
    const wxString& GetRequestUri() const { return requestUri; }
    void SetCredentialsCallback(HttpCredentialsCallback callback, void* context)
    {
        credentialsCallback = callback;
        credentialsContext = context;
    }
    // The peer is an HTTP proxy (a CONNECT, or a request in absolute form
    // through a plain proxy): only then is a 407 answered.
    void SetProxyPeer(bool value) { proxyPeer = value; }
    // The largest body a reply may have (HttpDefaultMaxBodySize at first);
    // a larger one fails the request with UnknownServerError.
    void SetMaxBodySize(std::int64_t bytes) { maxBodySize = bytes; }
    void SetClock(HttpClock value) { clock = value; }

    // Replaces every value of the request header with this one.
    void SetHeader(const wxString& name, const wxString& value) { requestHeaders.Set(name, value); }
    void RemoveHeader(const wxString& name) { requestHeaders.Remove(name); }
    const HttpHeaderMap& GetRequestHeaders() const { return requestHeaders; }

    // Gives an own-connection client an open connection (a TLS tunnel
    // through a proxy) to own. A connection held already is dropped first.
    // REQUIRES: the client was made for host and port, not with a callback.
    void SetConnection(std::unique_ptr<SocketClient> connection);
    // Hands the owned connection to the caller, open as it is (the tunnel
    // after a 2xx reply to CONNECT); the SSPI state is discarded, and so are
    // bytes received behind the reply (a TLS server does not speak first).
    // Null for a borrowed connection or none.
    std::unique_ptr<SocketClient> ReleaseConnection();

    // One complete exchange including the authentication steps. 0 when a
    // reply was read whatever its status (never for a 401 or 407, nor an
    // interim 1xx); else a ResultCode, CancelCode::User, or the connect
    // callback's result. NoReply also when the time limit ran out or a body
    // that runs until the close was cut short; UnknownServerError also for a
    // body over the cap; ServerSilent when the server took the connection
    // but a handshake, send or receive wait ran out before any reply. close
    // asks the server to close the connection after the reply.
    std::int32_t SendRequest(bool close);

    // The last reply.
    std::int32_t GetStatusCode() const { return statusCode; }
    const wxString& GetReasonPhrase() const { return reasonPhrase; }
    std::int32_t GetMajorVersion() const { return majorVersion; }
    std::int32_t GetMinorVersion() const { return minorVersion; }
    const HttpHeaderMap& GetResponseHeaders() const { return responseHeaders; }
    // The first value of the reply's header; empty when absent.
    wxString GetResponseHeader(const wxString& name) const { return responseHeaders.GetFirst(name); }
    // Content-Length of the reply; for a chunked or until-close body the
    // bytes received so far.
    std::int64_t GetContentLength() const { return contentLength; }
    // Body bytes passed to the output stream during the exchange.
    std::int64_t GetBodyBytesReceived() const { return bodyBytesReceived; }

    // The SSPI handles of one side (proxy or server), for net/auth.
    CredHandle& SspiCredentials(bool proxy) { return proxy ? proxyCredentials : serverCredentials; }
    CtxtHandle& SspiContext(bool proxy) { return proxy ? proxyContext : serverContext; }
    // Deletes the side's security context and frees its credentials.
    void DiscardSspiSide(bool proxy);

private:
    enum class BodyMode { None, Chunked, Length, UntilClose };

    void ResetReply();
    std::string BuildRequest() const;
    std::int32_t Connect();
    std::int32_t Exchange(const std::string& request);
    std::int32_t SendAndReadHead(const std::string& request);
    std::int32_t DecideBody(BodyMode& mode, bool& closeAfter);
    std::int32_t ReadBody(BodyMode mode);
    std::int32_t ReadChunkedBody();
    std::int32_t PassBody(const char* data, size_t size, bool countContent);
    // Waits for more bytes behind the held ones: 0, or with the connection
    // dropped CancelCode::User on a stop request and NoReply when the
    // receive failed (endedCleanly tells how) or the time limit ran out.
    std::int32_t ReceiveMore();
    // True, logged once, when the request's time limit has run out.
    bool TimeIsUp();
    std::int32_t Authenticate(bool proxy, int& attempt);
    void DiscardSspiState();
    // Closes the connection and discards the SSPI state; a borrowed
    // connection is left closed for its owner and forgotten.
    void DropConnection();
    char* Buffer() { return static_cast<char*>(receiveBuffer.GetData()); }

    HttpMethod method = HttpMethodGet;
    wxString requestUri;
    HttpHeaderMap requestHeaders;
    std::int64_t contentLength = 0;
    std::int64_t bodyBytesReceived = 0;
    std::int32_t statusCode = 0;
    wxString reasonPhrase;
    std::int32_t majorVersion = 0;
    std::int32_t minorVersion = 0;
    HttpHeaderMap responseHeaders;
    wxOutputStream* output;
    wxString host;
    std::uint16_t port = 0;
    bool tls = false;
    HttpConnectCallback connectCallback = nullptr;
    void* connectContext = nullptr;
    // The connection in use: ownedConnection's, or a borrowed one.
    SocketClient* connection = nullptr;
    std::unique_ptr<SocketClient> ownedConnection;
    ByteBuffer receiveBuffer;
    // Bytes at the start of the receive buffer not yet worked off.
    size_t held = 0;
    // All four start as none.
    CredHandle serverCredentials = {~std::uintptr_t(0), ~std::uintptr_t(0)};
    CredHandle proxyCredentials = {~std::uintptr_t(0), ~std::uintptr_t(0)};
    CtxtHandle serverContext = {~std::uintptr_t(0), ~std::uintptr_t(0)};
    CtxtHandle proxyContext = {~std::uintptr_t(0), ~std::uintptr_t(0)};
    HttpCredentialsCallback credentialsCallback = nullptr;
    void* credentialsContext = nullptr;
    bool proxyPeer = false;
    // The last reply came inside TLS.
    bool replySecure = false;
    // The last failed receive met the peer's orderly end.
    bool endedCleanly = false;
    std::int64_t maxBodySize = HttpDefaultMaxBodySize;
    HttpClock clock;
    std::uint64_t deadline = 0;
    bool timeUp = false;
};
