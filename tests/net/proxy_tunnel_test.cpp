/*
 * Runs HttpClient against real proxy processes and scripted origin servers, to check how CONNECT
 * tunnels open, how TLS runs inside them and how a refused proxy login is reported. A tunnel test
 * has two steps: OpenTunnel sends CONNECT on a plain client, then FetchThroughTunnel takes the
 * connection out of that client, starts TLS on it and gives it to a second client that talks to
 * the origin. The second step works only after the first got a 200. GiveProxyCredentials supplies
 * the login and counts its calls, so a test can tell whether the user was asked again.
 */
#include "net/http/http_client.h"
#include "net/reply_codes.h"
#include "net/socket/ssl_socket_client.h"
#include "tests/net/http_peers.h"
#include "tests/net/net_fixture.h"
#include "tests/net/proxy_peers.h"

#include <string>

namespace {

using http_peers::BodyStream;
using proxy_peers::ProxyProcess;
using tls_peers::PeerProcess;

// Passed to the callback as a raw pointer, so it must outlive the requests of the client that
// holds it. The tests fill it by position, so the order of the fields matters.
struct ProxyCredentials {
    wxString user, password, domain;
    bool agree = true;
    int calls = 0;
};

bool GiveProxyCredentials(HttpClient&, HttpAuthSchemes, bool proxy, wxString& user, wxString& password,
                          wxString& domain, int attempt, void* context)
{
    auto* credentials = static_cast<ProxyCredentials*>(context);
    // Counted before the decision, so a refusal counts too: the refusing case below expects 1.
    ++credentials->calls;
    user = credentials->user;
    password = credentials->password;
    domain = credentials->domain;
    // Says yes only to the proxy's first question. A question from an origin, or a second attempt
    // after a wrong password, gets false although the strings are filled in, which keeps a bad
    // login from being offered again.
    return credentials->agree && proxy && attempt == 0;
}

class ProxyTunnelTest : public TlsTest {
protected:
    // Opens a CONNECT tunnel through the proxy to localhost:port; the
    // client's status tells how the proxy answered.
    static std::int32_t OpenTunnel(HttpClient& proxyClient, int port, ProxyCredentials* credentials)
    {
        proxyClient.SetMethod(HttpMethodConnect);
        proxyClient.SetProxyPeer(true);
        // CONNECT names its target as host and port, without scheme or path, for example
        // "localhost:8443".
        proxyClient.SetRequestUri(wxString::Format(L"localhost:%d", port));
        // With a null pointer no callback is set at all, which is a case of its own: a 407 then
        // has nobody to ask.
        if (credentials)
            proxyClient.SetCredentialsCallback(GiveProxyCredentials, credentials);
        // Ok means only that a reply was read. A proxy's error page gives Ok as well, so callers
        // must also look at GetStatusCode before they use the tunnel.
        return proxyClient.SendRequest(false);
    }

    // Starts TLS in the tunnel of proxyClient and fetches "/" through it.
    std::string FetchThroughTunnel(HttpClient& proxyClient, int port)
    {
        // The same connection goes on under TLS, so proxyClient has given it up and can't be used
        // for the tunnel after this. The name given to StartSsl is the origin's, not the proxy's,
        // because the origin is the TLS peer.
        std::unique_ptr<SSLSocketClient> tunnel = SSLSocketClient::FromPlainConnection(proxyClient.ReleaseConnection());
        if (!tunnel || !tunnel->StartSsl("localhost"))
            return "<no TLS: " + LogText() + ">";
        // A stream of its own keeps the origin's body apart from whatever the proxy sent.
        BodyStream body;
        HttpClient origin(L"localhost", std::uint16_t(port), &body, true);
        // Set before SendRequest, so that the request travels through the tunnel.
        origin.SetConnection(std::move(tunnel));
        origin.SetRequestUri(L"/");
        const std::int32_t result = origin.SendRequest(false);
        // Failures come back as text in angle brackets, so the caller's comparison fails and
        // prints the reason.
        return result == ResultCode::Ok ? body.text : "<failed " + std::to_string(result) + ">";
    }
};

// Content-Length must match the body: "through tunnel" is 14 bytes.
const char* const originReply = "HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\nthrough tunnel";

TEST_F(ProxyTunnelTest, ConnectWithBasicAuthenticationThenTls)
{
    const auto proxy = ProxyProcess::Tinyproxy("ann", "secret");
    ASSERT_TRUE(proxy->Running()) << proxy->Output();
    PeerProcess origin(http_peers::ScriptServer({{{originReply}}}, "server"), "PORT ");

    BodyStream body;
    HttpClient proxyClient(L"127.0.0.1", std::uint16_t(proxy->Port()), &body, false);
    ProxyCredentials credentials{L"ann", L"secret", L"", true, 0};
    // These are assertions, not expectations, since without an open tunnel there is no connection
    // worth starting TLS on.
    ASSERT_EQ(OpenTunnel(proxyClient, origin.Port(), &credentials), ResultCode::Ok) << proxy->Output();
    ASSERT_EQ(proxyClient.GetStatusCode(), 200) << proxy->Output();
    EXPECT_EQ(credentials.calls, 1);
    EXPECT_EQ(FetchThroughTunnel(proxyClient, origin.Port()), "through tunnel");
}

TEST_F(ProxyTunnelTest, OnlyA200OpensTheTunnel)
{
    const auto proxy = ProxyProcess::Tinyproxy("ann", "secret");
    ASSERT_TRUE(proxy->Running()) << proxy->Output();
    BodyStream body;
    HttpClient proxyClient(L"127.0.0.1", std::uint16_t(proxy->Port()), &body, false);
    ProxyCredentials credentials{L"ann", L"secret", L"", true, 0};
    // Nothing listens behind the proxy: its error reply is read as a reply.
    ASSERT_EQ(OpenTunnel(proxyClient, proxy_peers::FreePort(), &credentials), ResultCode::Ok);
    // The exact status is left to the proxy; what counts is that it isn't 200 and that the error
    // page reaches the body stream.
    EXPECT_NE(proxyClient.GetStatusCode(), 200);
    EXPECT_FALSE(body.text.empty());
}

TEST_F(ProxyTunnelTest, A407WithoutUsableCredentialsIsInvalidPassword)
{
    const auto proxy = ProxyProcess::Tinyproxy("ann", "secret");
    ASSERT_TRUE(proxy->Running()) << proxy->Output();
    BodyStream body;
    {
        HttpClient proxyClient(L"127.0.0.1", std::uint16_t(proxy->Port()), &body, false);
        // Nothing needs to listen on 443: each case here is expected to end at the proxy's login.
        EXPECT_EQ(OpenTunnel(proxyClient, 443, nullptr), ResultCode::InvalidPassword);
        EXPECT_EQ(proxyClient.GetStatusCode(), 407);
    }
    {
        HttpClient proxyClient(L"127.0.0.1", std::uint16_t(proxy->Port()), &body, false);
        ProxyCredentials refusing{L"", L"", L"", false, 0};
        EXPECT_EQ(OpenTunnel(proxyClient, 443, &refusing), ResultCode::InvalidPassword);
        // The callback was asked and its false ended the request, unlike the case above, where
        // there was none.
        EXPECT_EQ(refusing.calls, 1);
    }
    {
        // Wrong credentials: one try. tinyproxy then answers 401, which on a
        // plain connection is not answered at all.
        HttpClient proxyClient(L"127.0.0.1", std::uint16_t(proxy->Port()), &body, false);
        ProxyCredentials wrong{L"ann", L"wrong", L"", true, 0};
        EXPECT_EQ(OpenTunnel(proxyClient, 443, &wrong), ResultCode::InvalidPassword);
        EXPECT_EQ(wrong.calls, 1);
        EXPECT_NE(LogText().find("Authentication asked for localhost:443 without TLS: not answered"),
                  std::string::npos);
    }
}

TEST_F(ProxyTunnelTest, DigestProxyAuthentication)
{
    const auto proxy = ProxyProcess::Squid("digest", "ann", "secret");
    ASSERT_TRUE(proxy->Running()) << proxy->Output();
    PeerProcess origin(http_peers::ScriptServer({{{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain"}}}), "PORT ");

    // A plain request through the proxy, in absolute form.
    BodyStream body;
    HttpClient client(L"127.0.0.1", std::uint16_t(proxy->Port()), &body, false);
    // The URI names the origin while the client connects to the proxy's port.
    client.SetRequestUri(wxString::Format(L"http://127.0.0.1:%d/file", origin.Port()));
    client.SetProxyPeer(true);
    ProxyCredentials credentials{L"ann", L"secret", L"", true, 0};
    client.SetCredentialsCallback(GiveProxyCredentials, &credentials);
    ASSERT_EQ(client.SendRequest(false), ResultCode::Ok) << proxy->Output();
    EXPECT_EQ(client.GetStatusCode(), 200) << proxy->Output();
    EXPECT_EQ(body.text, "plain");
    // The origin sees only the path "/file", not the absolute URI the client sent, which shows
    // that the proxy passed the request on.
    EXPECT_NE(http_peers::WaitForRequest(origin, 1).head.find("GET /file HTTP/1.1"), std::string::npos);

    // A tunnel, then TLS through it.
    PeerProcess secure(http_peers::ScriptServer({{{originReply}}}, "server"), "PORT ");
    // The shared body still holds "plain" from the first request. That does no harm, as its text
    // isn't checked again.
    HttpClient proxyClient(L"127.0.0.1", std::uint16_t(proxy->Port()), &body, false);
    ProxyCredentials again{L"ann", L"secret", L"", true, 0};
    ASSERT_EQ(OpenTunnel(proxyClient, secure.Port(), &again), ResultCode::Ok);
    ASSERT_EQ(proxyClient.GetStatusCode(), 200) << proxy->Output();
    EXPECT_EQ(FetchThroughTunnel(proxyClient, secure.Port()), "through tunnel");

    // Digest ends like Basic: the password is given at attempt 0, and a further question would be
    // declined.
    HttpClient refused(L"127.0.0.1", std::uint16_t(proxy->Port()), &body, false);
    ProxyCredentials wrong{L"ann", L"wrong", L"", true, 0};
    EXPECT_EQ(OpenTunnel(refused, secure.Port(), &wrong), ResultCode::InvalidPassword);
}

TEST_F(ProxyTunnelTest, NtlmProxyAuthenticationThenTls)
{
    const auto proxy = ProxyProcess::Squid("ntlm");
    ASSERT_TRUE(proxy->Running()) << proxy->Output();
    PeerProcess origin(http_peers::ScriptServer({{{originReply}}}, "server"), "PORT ");

    BodyStream body;
    HttpClient proxyClient(L"127.0.0.1", std::uint16_t(proxy->Port()), &body, false);
    // The one login here with a domain. NTLM authenticates a connection rather than a single
    // request, so its whole exchange has to stay on the connection that then becomes the tunnel.
    ProxyCredentials credentials{L"ann", L"secret", L"CORP", true, 0};
    ASSERT_EQ(OpenTunnel(proxyClient, origin.Port(), &credentials), ResultCode::Ok) << proxy->Output();
    ASSERT_EQ(proxyClient.GetStatusCode(), 200) << proxy->Output();
    // Asked once: the challenge step went on without the callback.
    EXPECT_EQ(credentials.calls, 1);
    EXPECT_EQ(FetchThroughTunnel(proxyClient, origin.Port()), "through tunnel");
}

} // namespace
