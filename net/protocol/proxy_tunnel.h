// The HTTP client callbacks of the connection layer: the CONNECT request
// that opens a tunnel through a proxy, its connect and proxy-credentials
// callbacks, and the connect callback through which the API requests borrow
// the client connection of their ServerConnection.
//
// Thread-safety: used on the thread that owns the ServerConnection.
#pragma once

#include "net/http/http_client.h"

#include <wx/string.h>

#include <cstdint>

class ServerConnection;

// The context of the CONNECT request's connect callback.
struct ProxyTunnel {
    ServerConnection* server;
    wxString proxyHost;
    std::uint16_t proxyPort;
    // Receives the connection to the proxy (TLS deferred until StartSsl).
    SocketClient** connection;
};

// "User-Agent" of every request: product prefix, "-windows/", version.
wxString BuildUserAgent();

// Sends "CONNECT host:port" to the proxy. 0 when a reply was read (the
// tunnel counts as open; its status is not examined), else the request's
// result; status and reason tell what the proxy answered.
std::int32_t OpenProxyTunnel(ProxyTunnel& tunnel, const wxString& host, int port, int& status, wxString& reason);

// Hands out the tunnel's connection while it is connected, else opens one
// to the proxy with deferred TLS. context: a ProxyTunnel.
std::int32_t ProxyTunnelConnectCallback(HttpClient& client, SocketClient** connection, void* context);

// The proxy credentials of the options, on the first attempt only.
bool ProxyCredentialsCallback(HttpClient& client, HttpAuthSchemes offered, bool proxy, wxString& userName,
                              wxString& password, wxString& domain, int attempt, void* context);

// The client connection of the ServerConnection given as context.
std::int32_t ClientConnectionCallback(HttpClient& client, SocketClient** connection, void* context);
