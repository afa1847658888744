// The client against a server and a proxy that misbehave as an attacker
// would (misbehaving_peer.py): credentials asked for by the wrong peer,
// replies without end, a refused tunnel, TLS cut short or refused, interim
// replies, and a key download answered with a redirect.
#include "net/api/api.h"
#include "net/api/download_key_file.h"
#include "net/http/http_client.h"
#include "net/proxy/proxy_tunnel.h"
#include "net/reply_codes.h"
#include "net/socket/ssl_socket_client.h"
#include "platform/drives/drive_map.h"
#include "runtime/settings/user_info.h"
#include "runtime/temp/temp_files.h"
#include "tests/net/api_reference_server.h"
#include "tests/net/http_peers.h"
#include "tests/net/net_fixture.h"
#include "tests/support/test_sources.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using http_peers::BodyStream;
using tls_peers::PeerProcess;

class MisbehavingPeerTest : public TlsTest {
protected:
    void SetUp() override
    {
        TlsTest::SetUp();
        // The proxy credentials of the options, which must reach no server.
        wxRegKey options(GetSettingsRegistryPath() + L"\\options");
        ASSERT_TRUE(options.Create());
        options.SetValue(L"proxyauthtype", 2L);
        options.SetValue(L"proxyuser", L"ann");
        SetProxyPassword(L"proxy-secret");
    }

    // misbehaving_peer.py in mode with arguments; tls: as the server
    // "localhost" of the test authority.
    static std::unique_ptr<PeerProcess> Peer(const std::string& mode, std::vector<std::string> arguments = {},
                                             bool tls = true)
    {
        const std::string script =
            TestSourcePath("net/misbehaving_peer.py");
        arguments.insert(arguments.begin(), {"python3", script, mode});
        if (tls) {
            const tls_peers::Certificates& files = tls_peers::Certificates::Get();
            arguments.insert(arguments.end(),
                             {"--cert", files.File("server.pem"), "--key", files.File("server.key")});
        }
        return std::make_unique<PeerProcess>(arguments, "PORT ");
    }

    static void Options(const wchar_t* name, const wxString& value)
    {
        wxRegKey options(GetSettingsRegistryPath() + L"\\options");
        options.SetValue(name, value);
    }

    // The client server of every ServerConnection is the peer.
    static void UseClientServer(const PeerProcess& peer)
    {
        Options(L"bhost", wxString::Format(L"localhost:%d", peer.Port()));
    }

    static std::int32_t GetInfo(ServerConnection& connection)
    {
        std::int64_t quota = 0;
        std::int32_t type = 0;
        return connection.MachineGetInfo(L"host", L"ann", BytesOf("secret"), L"abc", L"sid", L"mac", &quota, &type,
                                         wxString());
    }
};

TEST_F(MisbehavingPeerTest, ProxyCredentialsAnswerOnlyTheProxy)
{
    const struct {
        const char* status;
        const char* scheme;
        bool tls;
    } cases[] = {
        {"401", "Basic", false}, // an update host over plain http
        {"401", "NTLM", false},
        {"401", "Basic", true},  // a server inside TLS: only its own credentials, and there are none
        {"407", "Basic", true},  // a server posing as a proxy
        {"407", "NTLM", false},
    };
    for (const auto& entry : cases) {
        const auto server = Peer("challenge", {"--status", entry.status, "--scheme", entry.scheme}, entry.tls);
        HttpClient client(L"localhost", std::uint16_t(server->Port()), nullptr, entry.tls);
        client.SetRequestUri(L"/update.exe");
        client.SetCredentialsCallback(ProxyCredentialsCallback, nullptr);
        EXPECT_EQ(client.SendRequest(false), ResultCode::InvalidPassword) << entry.status << entry.scheme;
        ASSERT_TRUE(server->WaitForOutput("SEEN REQUEST 1\n"));
        EXPECT_EQ(server->Output().find("CREDENTIALS"), std::string::npos) << server->Output();
        EXPECT_EQ(server->Output().find("SEEN REQUEST 2"), std::string::npos) << server->Output();
    }
}

TEST_F(MisbehavingPeerTest, RepliesPastTheirCapFailAndKeepNothing)
{
    for (const char* framing : {"chunked", "length", "close"}) {
        const auto server = Peer("endless-body", {"--framing", framing});
        UseClientServer(*server);
        ServerConnection connection;
        EXPECT_EQ(GetInfo(connection), ResultCode::UnknownServerError) << framing;
        EXPECT_NE(LogText().find("larger than 65536 bytes"), std::string::npos) << framing << LogText();
    }

    // A configuration download past its cap leaves no file behind.
    MachineTempFolder temp(root);
    ASSERT_TRUE(temp.Ready());
    const auto server = Peer("endless-body", {"--framing", "chunked"});
    UseClientServer(*server);
    ServerConnection connection;
    wxString path = L"unset";
    ConfigReplyOutputs outputs;
    outputs.filePath = &path;
    EXPECT_EQ(connection.GetConfig(L"ann", L"abc", L"", outputs), ResultCode::UnknownServerError);
    EXPECT_TRUE(path.empty());
    std::string folder;
    ASSERT_TRUE(ToPosixPath(GetTempDirectory().ToStdWstring(), folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << LogText();
    EXPECT_TRUE(server->WaitForOutput("SEEN SENT"));
}

TEST_F(MisbehavingPeerTest, ARefusedTunnelIsAProxyFailure)
{
    const auto proxy = Peer("refuse-connect", {}, false);
    Options(L"proxy", wxString::Format(L"127.0.0.1:%d", proxy->Port()));
    wxRegKey(GetSettingsRegistryPath() + L"\\options").SetValue(L"proxytype", 1L);
    ServerConnection connection;
    SocketClient* client = nullptr;
    EXPECT_EQ(connection.GetClientConnection(&client), ResultCode::ProxyConnectFailed);
    EXPECT_EQ(client, nullptr);
    EXPECT_NE(LogText().find("Proxy connection failed to "), std::string::npos) << LogText();
    // Nothing was sent into the refused tunnel.
    // The whole line: its count may come in a later read than its start.
    EXPECT_TRUE(proxy->WaitForOutput("SEEN AFTER 0\n")) << proxy->Output();
}

TEST_F(MisbehavingPeerTest, ABodyUntilTheCloseIsWholeOnlyWithTheCloseNotification)
{
    const struct {
        const char* mode;
        std::int32_t result;
    } cases[] = {
        {"close-tls", ResultCode::Ok},
        {"cut-tls", ResultCode::NoReply},
    };
    for (const auto& entry : cases) {
        const auto server = Peer(entry.mode, {"--body", "every byte"});
        BodyStream body;
        HttpClient client(L"localhost", std::uint16_t(server->Port()), &body, true);
        EXPECT_EQ(client.SendRequest(false), entry.result) << entry.mode << LogText();
        EXPECT_EQ(body.text, "every byte") << entry.mode;
    }
    EXPECT_NE(LogText().find("HTTP reply body cut short after 10 bytes"), std::string::npos) << LogText();
}

TEST_F(MisbehavingPeerTest, ARefusedHandshakeIsATlsFailure)
{
    for (const bool weakCipher : {true, false}) {
        const auto server = weakCipher ? Peer("weak-cipher") : Peer("refuse-version", {}, false);
        SSLSocketClient client;
        EXPECT_FALSE(client.Connect("localhost", server->Port())) << weakCipher;
        EXPECT_EQ(client.GetState(), SocketStateTlsFailure) << weakCipher << LogText();
    }
}

TEST_F(MisbehavingPeerTest, InterimRepliesAreSkipped)
{
    const auto server = Peer("interim", {"--body", "final"});
    BodyStream body;
    HttpClient client(L"localhost", std::uint16_t(server->Port()), &body, true);
    ASSERT_EQ(client.SendRequest(false), ResultCode::Ok) << LogText();
    EXPECT_EQ(client.GetStatusCode(), 200);
    EXPECT_EQ(body.text, "final");
}

TEST_F(MisbehavingPeerTest, OnlyA200BodyIsAKey)
{
    tls_peers::PeerProcess server(
        http_peers::ScriptServer({{{"HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 9\r\n\r\nnot a key"}},
                                  {{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nkey"}}},
                                 "server"),
        "PORT ");
    for (const std::int32_t expected : {ResultCode::UnknownServerError, ResultCode::Ok}) {
        root.WriteFile("tmp/key", "");
        const HANDLE file =
            CreateFileW(L"C:\\tmp\\key", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(DownloadKeyFile(L"localhost", server.Port(), L"/key", file), expected) << LogText();
        CloseHandle(file);
    }
    EXPECT_EQ(root.ReadFile("tmp/key"), "key");
    EXPECT_NE(LogText().find("Invalid HTTP Response Code 302 for /key"), std::string::npos) << LogText();
}

} // namespace
