/*
 * Drives a SocketClient and a plain peer in turn and checks the client's state, error code and log
 * text after each step. The peer already listens when the client connects, so Connect succeeds
 * ahead of Accept. The size passed to Receive and TryReceive is the buffer's capacity going in and
 * the byte count coming out, so the tests set it again before each call. The later tests use the
 * same pair to check the stream, the wait hook and ReceiveLine.
 */
#include "net/protocol/data_request.h"
#include "net/socket/socket_client.h"
#include "net/socket/socket_client_stream.h"
#include "tests/net/net_fixture.h"
#include "tests/net/plain_peer.h"

namespace {

using PlainSocketClient = TlsTest;

TEST_F(PlainSocketClient, RefusesOperationsOutsideTheConnectedState)
{
    SocketClient fresh;
    SocketClient closed;
    closed.Close();
    for (SocketClient* client : {&fresh, &closed}) {
        // The expected messages carry the state's number, which ties each of them to the client
        // under test.
        const std::string state = std::to_string(client->GetState());
        char buffer[8];
        std::size_t size = sizeof buffer;
        EXPECT_FALSE(client->Send("x", 1));
        EXPECT_FALSE(client->Receive(buffer, size));
        EXPECT_EQ(size, 0u);
        size = sizeof buffer;
        EXPECT_EQ(client->TryReceive(buffer, size), TryReceiveFailed);
        EXPECT_EQ(client->GetError(), int(WSAEINVAL));
        const std::string log = LogText();
        EXPECT_NE(log.find("Error: Invalid socket state for send: " + state + "\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Error: Invalid socket state for recv: " + state + "\r\n"), std::string::npos) << log;
    }
    // The refused calls must not move either client out of the state it started in.
    EXPECT_EQ(fresh.GetState(), SocketStateNew);
    EXPECT_EQ(closed.GetState(), SocketStateClosed);
}

TEST_F(PlainSocketClient, ConnectFailuresLeaveItClosedWithTheirMessage)
{
    const int port = PlainPeer::ClosedPort();
    SocketClient client;
    EXPECT_FALSE(client.Connect("127.0.0.1", port));
    EXPECT_EQ(client.GetState(), SocketStateClosed);
    EXPECT_EQ(client.GetError(), int(WSAECONNREFUSED));
    const std::string address = "127.0.0.1:" + std::to_string(port);
    EXPECT_NE(LogText().find("Error: Connection failed to " + address + " (" + address + "): 10061\r\n"),
              std::string::npos)
        << LogText();

    // The same object tries again, so Connect has to get as far as the lookup from the closed
    // state. Names under .invalid are reserved and do not resolve, but the code that reports this
    // depends on the resolver.
    EXPECT_FALSE(client.Connect("no-such-host.invalid", 80));
    EXPECT_EQ(client.GetState(), SocketStateClosed);
    EXPECT_TRUE(client.GetError() == int(WSAHOST_NOT_FOUND) || client.GetError() == int(WSATRY_AGAIN) ||
                client.GetError() == int(WSANO_DATA))
        << client.GetError();
    EXPECT_NE(LogText().find("Error: Failed to lookup host no-such-host.invalid: " + std::to_string(client.GetError())),
              std::string::npos)
        << LogText();
}

TEST_F(PlainSocketClient, TalksAndSeesThePeerClose)
{
    PlainPeer peer;
    SocketClient client;
    ASSERT_TRUE(client.Connect("localhost", peer.Port()));
    EXPECT_EQ(client.GetState(), SocketStateConnected);
    peer.Accept();
    ASSERT_TRUE(client.Send("ping", 4));
    EXPECT_EQ(peer.Receive(4), "ping");

    char buffer[16];
    std::size_t size = sizeof buffer;
    // The peer has sent nothing yet, so this must return at once with a size of 0 instead of
    // waiting.
    EXPECT_EQ(client.TryReceive(buffer, size), TryReceiveNothing);
    EXPECT_EQ(size, 0u);
    peer.Send("pong");
    size = sizeof buffer;
    ASSERT_TRUE(client.Receive(buffer, size));
    EXPECT_EQ(std::string(buffer, size), "pong");

    peer.CloseConnection();
    size = sizeof buffer;
    EXPECT_FALSE(client.Receive(buffer, size));
    EXPECT_EQ(size, 0u);
    size = sizeof buffer;
    // A caller that only polls cannot tell a close from a quiet peer; Receive above does report
    // it.
    EXPECT_EQ(client.TryReceive(buffer, size), TryReceiveNothing) << "a plain client reads a close as nothing";
    EXPECT_EQ(LogText().find("Error:"), std::string::npos) << LogText();
}

TEST_F(PlainSocketClient, StreamReadsAndWritesThroughTheClient)
{
    PlainPeer peer;
    SocketClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
    peer.Accept();
    wxSocketClientStream stream(&client);
    EXPECT_FALSE(stream.IsSeekable());
    stream.Write("abc", 3);
    EXPECT_EQ(stream.LastWrite(), 3u);
    EXPECT_EQ(peer.Receive(3), "abc");

    // Asked before the peer sends, while there is nothing to read.
    EXPECT_FALSE(stream.CanRead());
    peer.Send("hello");
    // Exactly the length of "hello", so one Read is satisfied by what the peer sent.
    char buffer[5];
    stream.Read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, stream.LastRead()), "hello");

    peer.CloseConnection();
    stream.Read(buffer, sizeof buffer);
    EXPECT_EQ(stream.LastRead(), 0u);
    // The qualified name selects the error of the input side, as the stream also writes.
    EXPECT_EQ(stream.wxInputStream::GetLastError(), wxSTREAM_READ_ERROR);
    EXPECT_EQ(client.GetState(), SocketStateClosed) << "a failed read closes the connection";
}

// The hook runs where a receive would wait, so that it finds the peer's
// answer to anything the hook hands on; data at hand need no hook.
TEST_F(PlainSocketClient, AReceiveCallsItsWaitHookOnlyBeforeItWaits)
{
    PlainPeer peer;
    SocketClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
    peer.Accept();
    int waits = 0;
    client.SetReceiveWaitHook([&] {
        ++waits;
        peer.Send("late");
    });
    peer.Send("ready");
    // Without this wait the first Receive could run before "ready" arrives, and would then call
    // the hook.
    ASSERT_TRUE(client.WaitToRead(10000));
    char buffer[16];
    std::size_t size = sizeof buffer;
    ASSERT_TRUE(client.Receive(buffer, size));
    EXPECT_EQ(std::string(buffer, size), "ready");
    EXPECT_EQ(waits, 0);

    // The first Receive emptied the connection, so this one has to wait; the hook itself sends the
    // data that ends the wait.
    size = sizeof buffer;
    ASSERT_TRUE(client.Receive(buffer, size));
    EXPECT_EQ(std::string(buffer, size), "late");
    EXPECT_EQ(waits, 1);
}

TEST_F(PlainSocketClient, ReceiveLineGathersALineAndCapsItsLength)
{
    PlainPeer peer;
    SocketClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port()));
    peer.Accept();
    peer.Send("200 ");
    peer.Send("OK\r\nbody");
    std::string text;
    ASSERT_TRUE(ReceiveLine(client, text));
    // The comparison stops at the newline, so bytes of "body" that came along with the line do not
    // matter.
    EXPECT_EQ(text.substr(0, text.find('\n')), "200 OK\r");

    // No newline follows, and 11 bytes exceed the cap of 10 even without any unread rest of
    // "body".
    peer.Send(std::string(11, 'y'));
    std::string overlong;
    EXPECT_FALSE(ReceiveLine(client, overlong, 10));
}

} // namespace
