// The connection layer: the protocol_version exchange, reuse of the data
// connection, the tunnel through a proxy, and the parsers of the data
// server's replies.
#include "net/protocol/protocol.h"
#include "net/reply_codes.h"
#include "tests/net/api_reference_server.h"
#include "tests/net/proxy_peers.h"

namespace {

using ProtocolConnectionTest = ReferenceServerTest;

TEST_F(ProtocolConnectionTest, TheDataConnectionIsKeptAndItsVersionKnown)
{
    server->Write("data.json", "{\"version\": \"1.0.4.2\"}");
    ServerConnection connection;
    SocketClient* first = nullptr;
    ASSERT_EQ(connection.GetDataConnection(&first), ResultCode::Ok);
    EXPECT_EQ(connection.GetServerVersion(), std::int64_t(0x0001000000040002));
    EXPECT_TRUE(IsServerNewerThan1040(connection.GetServerVersion()));
    SocketClient* copy = first;
    connection.CloseConnection(false, &copy);
    EXPECT_EQ(copy, nullptr);
    SocketClient* second = nullptr;
    ASSERT_EQ(connection.GetDataConnection(&second), ResultCode::Ok);
    EXPECT_EQ(second, first);
    EXPECT_EQ(server->Count("LINE"), 1);
    connection.CloseConnection(true, &second);
    ASSERT_EQ(connection.GetDataConnection(&second), ResultCode::Ok);
    EXPECT_EQ(server->Count("LINE"), 2);
}

TEST_F(ProtocolConnectionTest, AServerRefusingTheExchangeIsServedWithoutIt)
{
    // A code that is not a whole int32 is not guessed at.
    const struct {
        const char* code;
        const char* logged;
    } table[] = {
        {"5", "protocol_version response: 0x00000005"},
        {"4294967301", "protocol_version response not understood: ERROR:4294967301 no such command"},
        {"x", "protocol_version response not understood: ERROR:x no such command"},
        {"", "protocol_version response not understood: ERROR: no such command"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.code);
        server->Write("data.json", std::string("{\"protocol_version_reply\": \"ERROR:") + row.code +
                                       " no such command\\n\"}");
        const size_t logged = LogText().size();
        ServerConnection connection;
        SocketClient* data = nullptr;
        ASSERT_EQ(connection.GetDataConnection(&data), ResultCode::Ok);
        EXPECT_EQ(connection.GetServerVersion(), -1);
        const std::string log = LogText().substr(logged);
        EXPECT_NE(log.find(row.logged), std::string::npos) << log;
        EXPECT_EQ(log.find("protocol_version response"), log.find(row.logged)) << log;
    }
}

TEST_F(ProtocolConnectionTest, ThroughAProxyThatAsksForCredentialsTheTunnelCarriesTls)
{
    const auto proxy = proxy_peers::ProxyProcess::Tinyproxy("ann", "secret");
    ASSERT_TRUE(proxy->Running()) << proxy->Output();
    UseProxy(proxy->Port());
    ServerConnection connection;
    SocketClient* data = nullptr;
    ASSERT_EQ(connection.GetDataConnection(&data), ResultCode::Ok) << proxy->Output();
    // The protocol_version exchange ran inside the tunnel.
    EXPECT_NE(connection.GetServerVersion(), -1);
    EXPECT_NE(proxy->Output().find("Established connection to host \"localhost\""), std::string::npos);

    // Refused credentials: the remembered proxy is asked once more, then given up.
    UseProxy(proxy->Port(), L"wrong");
    ServerConnection refused;
    EXPECT_EQ(refused.GetDataConnection(&data), ResultCode::ProxyConnectFailed);
    EXPECT_NE(LogText().find("Proxy connection failed to localhost: "), std::string::npos);
    EXPECT_EQ(server->Count("LINE"), 1);
}

TEST(ProtocolParsers, VersionTextsAndErrorReplies)
{
    std::int64_t version = -1;
    EXPECT_TRUE(ParseVersionText(L"1.0.65537.4", version));
    EXPECT_EQ(version, std::int64_t(0x0001000000010004));
    for (const wchar_t* bad : {L"1.0.4", L"1.0.4.2.1", L"1..4.2", L"1.0.4.x", L"-1.0.4.2"})
        EXPECT_FALSE(ParseVersionText(bad, version)) << bad;
    EXPECT_FALSE(IsServerNewerThan1040(-1));
    EXPECT_FALSE(IsServerNewerThan1040(0x0001000000040000));

    wxString message;
    EXPECT_EQ(ParseErrorReply(L"error:14 C:\\a b.txt\n", &message), 14);
    EXPECT_EQ(message, L"C:\\a b.txt");
    EXPECT_EQ(ParseErrorReply(L"error: 3\n", &message), 3);
    EXPECT_EQ(message, L"");
    EXPECT_EQ(ParseErrorReply(L"error no code"), ResultCode::UnrecognizedResponse);
}

} // namespace
