#include "net/proxy/proxy_tunnel.h"

#include "net/http/http_client.h"
#include "net/http/user_agent.h"
#include "net/reply_codes.h"
#include "net/socket/ssl_socket_client.h"
#include "runtime/log/log.h"
#include "runtime/threads/stop_utils.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/user_info.h"

namespace {

// What a proxy may say besides its status: the body of a refusal is read
// and dropped.
constexpr std::int64_t maxRefusalBody = 65536;

} // namespace

std::int32_t OpenProxyTunnel(const wxString& proxyHost, std::uint16_t proxyPort, const wxString& host, int port,
                             std::unique_ptr<SocketClient>& tunnel)
{
    tunnel.reset();
    HttpClient proxy(proxyHost, proxyPort, nullptr, false);
    proxy.SetMethod(HttpMethodConnect);
    proxy.SetRequestUri(wxString::Format(L"%s:%d", host, port));
    proxy.SetHeader(L"Host", proxyHost);
    proxy.SetHeader(L"User-Agent", BuildUserAgent());
    proxy.SetProxyPeer(true);
    proxy.SetMaxBodySize(maxRefusalBody);
    proxy.SetCredentialsCallback(ProxyCredentialsCallback, nullptr);
    const std::int32_t result = proxy.SendRequest(false);
    if (result == CancelCode::User)
        return result;
    const std::int32_t status = proxy.GetStatusCode();
    std::unique_ptr<SocketClient> opened;
    if (result == ResultCode::Ok && status >= 200 && status <= 299)
        opened = proxy.ReleaseConnection();
    if (!opened) {
        LogError("Proxy connection failed to %s: %d %s", host, result != ResultCode::Ok ? result : status,
                 proxy.GetReasonPhrase());
        return ResultCode::ProxyConnectFailed;
    }
    std::unique_ptr<SSLSocketClient> secure = SSLSocketClient::FromPlainConnection(std::move(opened));
    if (secure->StartSsl(std::string(host.utf8_str()))) {
        tunnel = std::move(secure);
        return ResultCode::Ok;
    }
    if (IsStopRequested())
        return CancelCode::User;
    LogWarning("SSL session to %s:%d failed through proxy %s:%d.", host, port, proxyHost, int(proxyPort));
    return TlsFailureResult(secure->GetState(), ResultCode::ConnectFailed);
}

bool ProxyCredentialsCallback(HttpClient&, HttpAuthSchemes, bool proxy, wxString& userName, wxString& password,
                              wxString& domain, int attempt, void*)
{
    if (!proxy || attempt > 0)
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
    default:
        return true;
    }
}
