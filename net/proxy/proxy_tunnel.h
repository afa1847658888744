// The one CONNECT of the client: a TLS connection to a server through an
// HTTP proxy, for the connection layer of the servers and for the update
// download. The proxy is asked with CONNECT, answered with the proxy
// credentials of the options when it asks for them, and only a 2xx answer
// opens the tunnel; TLS to the server then starts inside it, verifying the
// server's certificate as on a direct connection.
//
// Thread-safety: on the calling thread; a stop request of it ends the
// waits.
#pragma once

#include "net/auth/http_auth_schemes.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>

class HttpClient;
class SocketClient;

// 0 with the TLS connection in tunnel. ProxyConnectFailed when the proxy
// could not be reached, did not answer, asked for credentials it was not
// given, or answered anything but 2xx ("Proxy connection failed to %s: %d
// %s"); CertificateNotVerified or ConnectFailed when TLS through the tunnel
// failed ("SSL session to %s:%d failed through proxy %s:%d."); CancelCode::User
// on a stop request.
std::int32_t OpenProxyTunnel(const wxString& proxyHost, std::uint16_t proxyPort, const wxString& host, int port,
                             std::unique_ptr<SocketClient>& tunnel);

// The proxy credentials of the options for a proxy's 407, on the first
// attempt only; a server's 401 (proxy false) never gets them.
bool ProxyCredentialsCallback(HttpClient& client, HttpAuthSchemes offered, bool proxy, wxString& userName,
                              wxString& password, wxString& domain, int attempt, void* context);
