/*
 * Sends the CONNECT request that opens a tunnel through an HTTP proxy and supplies what the HTTP
 * client asks for on the way. The client calls back for a connection to the proxy and, when the
 * proxy wants a login, for credentials. The ProxyTunnel given as context carries the proxy's
 * address and the pointer in which the connection is left for the caller, so it must outlive the
 * request.
 */
#include "net/protocol/proxy_tunnel.h"

#include "net/protocol/server_connection.h"
#include "net/reply_codes.h"
#include "net/socket/socket_client.h"
#include "runtime/branding/branding_library.h"
#include "runtime/log/log.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/user_info.h"

wxString BuildUserAgent()
{
    return wxString::Format(L"%s-windows/%s", GetProductPrefix(), FormatProductVersion(L'.'));
}

std::int32_t OpenProxyTunnel(ProxyTunnel& tunnel, const wxString& host, int port, int& status, wxString& reason)
{
    HttpClient client(ProxyTunnelConnectCallback, &tunnel, nullptr);
    client.SetMethod(HttpMethodConnect);
    client.SetRequestUri(wxString::Format(L"%s:%d", host, port));
    client.SetHeader(L"Host", tunnel.proxyHost);
    client.SetHeader(L"User-Agent", BuildUserAgent());
    client.SetCredentialsCallback(ProxyCredentialsCallback, nullptr);
    const std::int32_t result = client.SendRequest(false);
    // Filled whether or not the request succeeded, so the caller can report the proxy's answer.
    status = client.GetStatusCode();
    reason = client.GetReasonPhrase();
    return result;
}

std::int32_t ProxyTunnelConnectCallback(HttpClient&, SocketClient** connection, void* context)
{
    auto& tunnel = *static_cast<ProxyTunnel*>(context);
    // A connection that is still up is handed out again, so a repeated call does not open a second
    // one.
    if (*tunnel.connection && (*tunnel.connection)->GetState() == SocketStateConnected) {
        *connection = *tunnel.connection;
        return ResultCode::Ok;
    }
    // OpenConnection overwrites the pointer without deleting what it held, so a dead connection
    // has to be closed and cleared first.
    tunnel.server->CloseConnection(true, tunnel.connection);
    const std::int32_t result =
        ServerConnection::OpenConnection(tunnel.proxyHost, tunnel.proxyPort, true, true, tunnel.connection);
    *connection = *tunnel.connection;
    return result;
}

bool ProxyCredentialsCallback(HttpClient&, HttpAuthSchemes, bool, wxString& userName, wxString& password,
                              wxString& domain, int attempt, void*)
{
    // Attempts count from 0. The options give the same answer each time, so a refused login is not
    // repeated.
    if (attempt > 0)
        return false;
    switch (GetProxyAuthType()) {
    case 0:
        LogError("Proxy requires authentication, but no authentication has been configured");
        return false;
    case 2:
        userName = GetProxyUser();
        password = GetProxyPassword();
        domain = GetProxyDomain();
        return true;
    // Goes on with the three strings left as the client passed them.
    default:
        return true;
    }
}

std::int32_t ClientConnectionCallback(HttpClient&, SocketClient** connection, void* context)
{
    return static_cast<ServerConnection*>(context)->GetClientConnection(connection);
}
