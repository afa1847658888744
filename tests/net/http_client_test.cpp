/*
 * Drives HttpClient against local server processes and checks both ends: the result, status and
 * body the client reports, and the request heads the server saw. Script servers give their replies
 * in list order, one for each request, so a test's requests must follow its script. The
 * authentication tests use a server that checks the credentials, which reach the client through a
 * callback. Other tests cover borrowed connections, stopping from another thread and the time
 * limit, with a clock the test supplies. Requests and connections are numbered from 1, which lets
 * a test tell a kept connection from a new one.
 */
#include "net/http/http_client.h"
#include "net/http/http_reply_head.h"
#include "net/reply_codes.h"
#include "runtime/threads/stoppable_thread.h"
#include "tests/net/http_peers.h"
#include "tests/net/net_fixture.h"
#include "tests/net/plain_peer.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

using http_peers::BodyStream;
using http_peers::Reply;
using tls_peers::PeerProcess;

class HttpClientTest : public TlsTest {
protected:
    void SetUp() override
    {
        TlsTest::SetUp();
        // Messages of the info level are dropped at the usual level, so it is raised for the tests
        // that search the log. The level is global to wxLog, hence the reset in TearDown.
        wxLog::SetLogLevel(wxLOG_Info);
    }

    void TearDown() override
    {
        wxLog::SetLogLevel(wxLOG_Message);
        TlsTest::TearDown();
    }

    static std::uint16_t Port(const PeerProcess& server) { return std::uint16_t(server.Port()); }
};

// 26 letters, matching the chunk size 1a in the table below; the two must change together.
const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";

TEST_F(HttpClientTest, ReadsEveryKindOfBodyOnOneClient)
{
    // The rows share one connection, so each body must be consumed exactly, or its rest would be
    // read as the start of the next reply. "CHUNKED" counts as chunked, but "gzip, chunked" does
    // not, and there Content-Length decides. A 304 reports the length of its header, 9, without a
    // body. For chunked bodies and those that run until the close, the length is the number of
    // bytes received. The until-close row ends the connection and so must stay last.
    const struct {
        const char* what;
        Reply reply;
        int status;
        std::string body;
        std::int64_t contentLength;
    } cases[] = {
        {"length", {{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}}, 200, "hello", 5},
        {"head in two writes", {{"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 3\r\n\r\nabc"}}, 200, "abc", 3},
        {"status line in two writes", {{"HT", "TP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"}}, 201, "", 0},
        {"chunk extension",
         {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a;ext=1\r\n" + alphabet + "\r\n0\r\n\r\n"}},
         200,
         alphabet,
         26},
        {"chunks in pieces",
         {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\n\r\n3\r", "\nabc\r\n", "4\r\nde", "fg\r\n0\r\n", "\r\n"}},
         200,
         "abcdefg",
         7},
        {"gzip, chunked is not chunked",
         {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 4\r\n\r\nzzzz"}},
         200,
         "zzzz",
         4},
        {"no body for 204", {{"HTTP/1.1 204 No Content\r\n\r\n"}}, 204, "", 0},
        {"no body for 304", {{"HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n"}}, 304, "", 9},
        {"no body for 205", {{"HTTP/1.1 205 Reset Content\r\n\r\n"}}, 205, "", 0},
        {"interim replies skipped",
         {{"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 102 Processing\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\n",
           "Content-Length: 2\r\n\r\nok"}},
         200,
         "ok",
         2},
        {"until close", {{"HTTP/1.1 200 OK\r\n\r\nuntil the ", "end"}, true}, 200, "until the end", 13},
    };
    // The script is built from the same table in the same order as the loop below sends its
    // requests, which pairs each row with its reply.
    std::vector<Reply> replies;
    for (const auto& entry : cases)
        replies.push_back(entry.reply);
    PeerProcess server(http_peers::ScriptServer(replies), "PORT ");
    BodyStream body;
    HttpClient client(L"127.0.0.1", Port(server), &body, false);
    client.SetRequestUri(L"/file?x=1");
    for (const auto& entry : cases) {
        // The stream appends, so without this the body of the previous row would stand before the
        // new one.
        body.text.clear();
        // A failed request ends the test, since the following rows would no longer match the
        // server's place in the script.
        ASSERT_EQ(client.SendRequest(false), ResultCode::Ok) << entry.what << LogText();
        EXPECT_EQ(client.GetStatusCode(), entry.status) << entry.what;
        EXPECT_EQ(body.text, entry.body) << entry.what;
        EXPECT_EQ(client.GetContentLength(), entry.contentLength) << entry.what;
        EXPECT_EQ(client.GetBodyBytesReceived(), std::int64_t(entry.body.size())) << entry.what;
    }
    // One kept connection served everything.
    const http_peers::SeenRequest last = http_peers::WaitForRequest(server, int(std::size(cases)));
    EXPECT_EQ(last.connection, 1);
    EXPECT_EQ(last.head.substr(0, last.head.find("\r\n")), "GET /file?x=1 HTTP/1.1");
    EXPECT_NE(last.head.find("\r\nHost: 127.0.0.1"), std::string::npos) << last.head;
    // SendRequest(false) asks for no closing and sends no Connection header at all; the effect of
    // true is checked in a later test.
    EXPECT_EQ(last.head.find("Connection"), std::string::npos) << last.head;
}

TEST_F(HttpClientTest, HeadAndConnectRepliesHaveNoBody)
{
    PeerProcess server(http_peers::ScriptServer({{{"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n"}},
                                                 {{"HTTP/1.1 200 Connection established\r\n\r\n", "tunnel"}}}),
                       "PORT ");
    BodyStream body;
    HttpClient client(L"127.0.0.1", Port(server), &body, false);
    client.SetMethod(HttpMethodHead);
    client.SetRequestUri(L"/config");
    // The reply announces 500 bytes that never come. A client that did not take HEAD into account
    // would wait for them here.
    ASSERT_EQ(client.SendRequest(false), ResultCode::Ok);
    EXPECT_EQ(client.GetContentLength(), 500);
    EXPECT_EQ(body.text, "");

    client.SetMethod(HttpMethodConnect);
    client.SetRequestUri(L"backup.example:443");
    ASSERT_EQ(client.SendRequest(false), ResultCode::Ok);
    EXPECT_EQ(client.GetReasonPhrase(), L"Connection established");
    EXPECT_EQ(http_peers::WaitForRequest(server, 2).head.substr(0, 35), "CONNECT backup.example:443 HTTP/1.1");
    // The tunnel stays open for the caller, with what came behind the reply.
    std::unique_ptr<SocketClient> tunnel = client.ReleaseConnection();
    ASSERT_NE(tunnel, nullptr);
    EXPECT_EQ(tunnel->GetState(), SocketStateConnected);
    char buffer[16];
    // Receive takes the capacity in size and leaves the number of received bytes there.
    size_t size = sizeof buffer;
    ASSERT_TRUE(tunnel->Receive(buffer, size));
    EXPECT_EQ(std::string(buffer, size), "tunnel");
}

TEST_F(HttpClientTest, ClosesWhenAskedAndRetriesAKeptConnectionTheServerClosed)
{
    // The first reply announces its close. The second has the closing flag instead, so the server
    // hangs up without a word in the head, and the client finds out only when it uses the
    // connection again.
    PeerProcess server(http_peers::ScriptServer({
                           {{"HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 1\r\n\r\na"}},
                           {{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb"}, true},
                           {{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nc"}},
                           {{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nd"}},
                       }),
                       "PORT ");
    BodyStream body;
    HttpClient client(L"127.0.0.1", Port(server), &body, false);
    client.SetRequestUri(L"/");
    for (int round = 0; round < 3; ++round)
        ASSERT_EQ(client.SendRequest(false), ResultCode::Ok) << round << LogText();
    // The stream is not cleared between the rounds, so "abc" shows that each body was delivered
    // once, including the one that needed a second try.
    EXPECT_EQ(body.text, "abc");
    // "Connection: Close" made the second request open a new connection;
    // the server then closed that one silently, and the third request was
    // sent again on a third connection without the caller noticing.
    EXPECT_EQ(http_peers::WaitForRequest(server, 1).connection, 1);
    EXPECT_EQ(http_peers::WaitForRequest(server, 2).connection, 2);
    EXPECT_EQ(http_peers::WaitForRequest(server, 3).connection, 3);

    // The argument true adds "Connection: close" to the request.
    ASSERT_EQ(client.SendRequest(true), ResultCode::Ok);
    EXPECT_NE(http_peers::WaitForRequest(server, 4).head.find("\r\nConnection: close"), std::string::npos);
}

// Lends one connection of its own, as a ServerConnection does.
struct Lender {
    int port = 0;
    int calls = 0;
    std::int32_t failure = ResultCode::Ok;
    SocketClient connection;
};

// Called by the client when it needs a connection. The place is filled only on success, and the
// socket stays the property of the lender. A socket the client has closed is connected again in
// the same object, so the client gets the same pointer each time.
std::int32_t Lend(HttpClient&, SocketClient** place, void* context)
{
    auto* lender = static_cast<Lender*>(context);
    ++lender->calls;
    if (lender->failure != ResultCode::Ok)
        return lender->failure;
    if (lender->connection.GetState() != SocketStateConnected &&
        !lender->connection.Connect("127.0.0.1", lender->port))
        return ResultCode::ConnectFailed;
    *place = &lender->connection;
    return ResultCode::Ok;
}

TEST_F(HttpClientTest, ABorrowedConnectionIsClosedButNeverDeleted)
{
    PeerProcess server(http_peers::ScriptServer({{{"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\na"}},
                                                 {{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb"}}}),
                       "PORT ");
    Lender lender;
    lender.port = server.Port();
    BodyStream body;
    {
        HttpClient client(Lend, &lender, &body);
        client.SetRequestUri(L"/api");
        // This constructor receives no host name, so the test names the host itself.
        client.SetHeader(L"Host", L"api.example");
        ASSERT_EQ(client.SendRequest(false), ResultCode::Ok);
        // The server asked for the close, and the client carries it out on the lent socket but
        // leaves the object alone. The next request makes Lend connect it again.
        EXPECT_EQ(lender.connection.GetState(), SocketStateClosed);
        ASSERT_EQ(client.SendRequest(false), ResultCode::Ok);
        // One call for each request, even though the client already knows the socket from the
        // first.
        EXPECT_EQ(lender.calls, 2);
        EXPECT_EQ(body.text, "ab");
    }
    // The client is gone; the lent connection stays open for its owner.
    EXPECT_EQ(lender.connection.GetState(), SocketStateConnected);
    EXPECT_EQ(http_peers::WaitForRequest(server, 2).connection, 2);
    EXPECT_NE(http_peers::WaitForRequest(server, 1).head.find("\r\nHost: api.example"), std::string::npos);

    // Lend returns this value before it looks at the socket, and SendRequest must pass it on
    // unchanged.
    lender.failure = 42;
    lender.connection.Close();
    HttpClient failing(Lend, &lender, &body);
    EXPECT_EQ(failing.SendRequest(false), 42);
}

TEST_F(HttpClientTest, RefusesRepliesThatAreNotHttp)
{
    // The rows fail at successive stages: a foreign protocol name, a version without its minor
    // part, a head cut off by the close, a negative length and a chunk size that is not
    // hexadecimal. The logged texts differ, so a message left by an earlier row cannot satisfy a
    // later one.
    const struct {
        Reply reply;
        const char* logged;
    } cases[] = {
        {{{"ICY 200 OK\r\n\r\n"}}, "Invalid HTTP response: ICY 200 OK"},
        {{{"HTTP/1 200 OK\r\n\r\n"}}, "Invalid HTTP response: HTTP/1 200 OK"},
        {{{"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"}, true}, "Invalid HTTP headers."},
        {{{"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"}}, "Invalid HTTP Content-Length: -1"},
        {{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}}, "Invalid HTTP chunked body."},
    };
    for (const auto& entry : cases) {
        PeerProcess server(http_peers::ScriptServer({entry.reply}), "PORT ");
        BodyStream body;
        HttpClient client(L"127.0.0.1", Port(server), &body, false);
        client.SetRequestUri(L"/");
        EXPECT_EQ(client.SendRequest(false), ResultCode::UnknownServerError) << entry.logged;
        EXPECT_NE(LogText().find(entry.logged), std::string::npos) << LogText();
    }
}

TEST_F(HttpClientTest, AHeadLargerThanTheCapIsRefused)
{
    const std::string filler = "X-Filler: " + std::string(1000, 'f') + "\r\n";
    std::string head = "HTTP/1.1 200 OK\r\n";
    // Lines of 1012 bytes are added until the cap is passed. The blank line added below completes
    // the head, so its size is the only reason to refuse it. The client gets no stream, as no body
    // is expected.
    while (head.size() <= HttpMaxHeadSize)
        head += filler;
    PeerProcess server(http_peers::ScriptServer({{{head + "\r\n"}}}), "PORT ");
    HttpClient client(L"127.0.0.1", Port(server), nullptr, false);
    EXPECT_EQ(client.SendRequest(false), ResultCode::UnknownServerError);
    EXPECT_NE(LogText().find("Invalid HTTP headers."), std::string::npos);
}

TEST_F(HttpClientTest, FailuresAndTheirResults)
{
    // An unknown method is refused before anything is sent.
    PeerProcess server(http_peers::ScriptServer({{{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789"}},
                                                 {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234"}, true}}),
                       "PORT ");
    // The stream takes 4 bytes and the body has 10, so storing it fails and the request ends with
    // WriteFailed.
    BodyStream tooSmall(4);
    HttpClient client(L"127.0.0.1", Port(server), &tooSmall, false);
    client.SetMethod(HttpMethod(3));
    EXPECT_EQ(client.SendRequest(false), ResultCode::UnsupportedMethod);
    client.SetMethod(HttpMethodGet);
    client.SetRequestUri(L"/");
    EXPECT_EQ(client.SendRequest(false), ResultCode::WriteFailed);
    // The first request the server saw is the GET, which proves that the unknown method before it
    // sent nothing.
    EXPECT_EQ(http_peers::WaitForRequest(server, 1).head.substr(0, 14), "GET / HTTP/1.1");

    // A length-delimited body cut short.
    BodyStream body;
    // A new client opens a new connection and gets the second scripted reply, which stops after 5
    // of 10 bytes. The 5 bytes already written stay in the stream although the request fails.
    HttpClient second(L"127.0.0.1", Port(server), &body, false);
    EXPECT_EQ(second.SendRequest(false), ResultCode::NoReply);
    EXPECT_EQ(body.text, "01234");

    HttpClient refused(L"127.0.0.1", std::uint16_t(PlainPeer::ClosedPort()), &body, false);
    EXPECT_EQ(refused.SendRequest(false), ResultCode::ConnectFailed);
}

// Sends one request on a worker thread that the test stops.
class RequestThread : public StoppableThread {
public:
    explicit RequestThread(std::uint16_t port) : StoppableThread(wxTHREAD_JOINABLE), port(port) {}

    // Written by the worker and read by the test after RequestStop without any lock. This relies
    // on RequestStop not returning before Work has ended.
    std::int32_t result = 1;

private:
    ExitCode Work() override
    {
        // Stream and client live on the worker's stack, so they are gone before the thread object
        // is.
        BodyStream body;
        HttpClient client(L"127.0.0.1", port, &body, false);
        client.SetRequestUri(L"/slow");
        result = client.SendRequest(false);
        return nullptr;
    }

    std::uint16_t port;
};

TEST_F(HttpClientTest, AStopRequestEndsAWaitingDownload)
{
    // The reply announces 100 bytes, sends 11 and leaves the connection open, so the client is
    // left waiting for the rest.
    PeerProcess server(http_peers::ScriptServer({{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst bytes"}}}),
                       "PORT ");
    RequestThread thread(Port(server));
    ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
    // Waiting until the server has seen the request makes the stop arrive during the exchange and
    // not before the connection exists.
    http_peers::WaitForRequest(server, 1);
    thread.RequestStop();
    EXPECT_EQ(thread.result, CancelCode::User);
}

// A clock that runs five minutes at every look.
std::uint64_t RushingClock()
{
    // The value is static and grows by 300000 ms with each call, across all users of the clock.
    // Only differences between two looks have a meaning, not the value itself.
    static std::atomic<std::uint64_t> now{0};
    return now += 300000;
}

TEST_F(HttpClientTest, ARequestEndsAtItsTimeLimitHoweverTheBytesTrickle)
{
    // The limit of a request with the default cap is 304 s: the second
    // look at the clock, after the first receive of the body, is past it.
    const std::vector<std::string> pieces{"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n", "a", "b", "c", "d",
                                          "e", "f", "g", "h"};
    PeerProcess server(http_peers::ScriptServer({{pieces}}), "PORT ");
    BodyStream body;
    HttpClient client(L"127.0.0.1", Port(server), &body, false);
    client.SetRequestUri(L"/slow");
    client.SetClock(RushingClock);
    EXPECT_EQ(client.SendRequest(false), ResultCode::NoReply);
    EXPECT_LT(body.text.size(), 8u);
    EXPECT_NE(LogText().find("No complete HTTP reply for /slow in time: given up"), std::string::npos) << LogText();
    // Not sent again: the time is up for the request as a whole.
    http_peers::WaitForRequest(server, 1);
    EXPECT_EQ(http_peers::RequestCount(server), 1);
}

// Both the input and the record of GiveOnce: the test fills in the texts, the callback adds to
// calls. The object must outlive the client's requests, as the client holds only a pointer to it.
struct Credentials {
    wxString user, password, domain;
    std::vector<std::pair<HttpAuthSchemes, int>> calls; // offered schemes and attempt of each call
};

// Agrees to the first attempt for a server and refuses proxies and later attempts. The call is
// recorded before that decision, so refused calls count too, and the texts are filled in either
// way.
bool GiveOnce(HttpClient&, HttpAuthSchemes offered, bool proxy, wxString& user, wxString& password, wxString& domain,
              int attempt, void* context)
{
    auto* credentials = static_cast<Credentials*>(context);
    credentials->calls.emplace_back(offered, attempt);
    user = credentials->user;
    password = credentials->password;
    domain = credentials->domain;
    return attempt == 0 && !proxy;
}

TEST_F(HttpClientTest, AnswersServerChallengesOfEveryScheme)
{
    // Basic and Digest need two requests, the refused one and the answer. NTLM and Negotiate need
    // three, because the server's challenge comes between two messages of the client. The expected
    // NTLM text is the Base64 form of the signature and message type 3; the "o" after Negotiate is
    // how a token starting with byte a1, the SPNEGO response, begins. The Basic text encodes the
    // accented letter of the password as two UTF-8 bytes.
    const struct {
        const char* scheme;
        HttpAuthSchemes offered;
        int requests; // the last one carried the answer
        const char* sent;
    } cases[] = {
        {"basic", HttpAuthBasic, 2, "Authorization: Basic YW5uOnMzY3LDqXQ="},
        {"digest", HttpAuthDigest, 2, "Authorization: Digest username=\"ann\", realm=\"vantor\""},
        {"ntlm", HttpAuthNtlm, 3, "Authorization: NTLM TlRMTVNTUAAD"},
        {"negotiate", HttpAuthNegotiate, 3, "Authorization: Negotiate o"},
    };
    for (const auto& entry : cases) {
        PeerProcess server(http_peers::WithTls(http_peers::AuthServer(entry.scheme, "ann", "s3cr\xc3\xa9t", "CORP"),
                                               "server"),
                           "PORT ");
        BodyStream body;
        HttpClient client(L"localhost", Port(server), &body, true);
        client.SetRequestUri(L"/protected?a=1");
        Credentials credentials{L"ann", wxString::FromUTF8("s3cr\xc3\xa9t"), L"CORP", {}};
        client.SetCredentialsCallback(GiveOnce, &credentials);
        ASSERT_EQ(client.SendRequest(false), ResultCode::Ok) << entry.scheme << server.Output();
        EXPECT_EQ(client.GetStatusCode(), 200) << entry.scheme << server.Output();
        // The challenge's own body ("denied") is not part of the download.
        EXPECT_EQ(body.text, "welcome") << entry.scheme;
        // The callback is asked once even when the scheme takes three requests, so the client
        // keeps the credentials for the length of the exchange.
        ASSERT_EQ(credentials.calls.size(), 1u) << entry.scheme;
        EXPECT_EQ(credentials.calls[0], std::make_pair(entry.offered, 0)) << entry.scheme;
        const std::string head = http_peers::WaitForRequest(server, entry.requests).head;
        EXPECT_NE(head.find(entry.sent), std::string::npos) << entry.scheme << "\n" << head;
        EXPECT_NE(head.find("GET /protected?a=1 HTTP/1.1"), std::string::npos) << entry.scheme << "\n" << head;
        // The credentials went with the answering request only.
        EXPECT_EQ(client.SendRequest(false), ResultCode::Ok) << entry.scheme;
        EXPECT_EQ(http_peers::WaitForRequest(server, entry.requests + 1).head.find("Authorization"),
                  std::string::npos)
            << entry.scheme;
    }
}

TEST_F(HttpClientTest, WrongOrMissingCredentialsEndWithInvalidPassword)
{
    PeerProcess server(http_peers::WithTls(http_peers::AuthServer("ntlm", "ann", "right", "CORP"), "server"),
                       "PORT ");
    BodyStream body;
    HttpClient client(L"localhost", Port(server), &body, true);
    client.SetRequestUri(L"/");
    Credentials credentials{L"ann", L"wrong", L"CORP", {}};
    client.SetCredentialsCallback(GiveOnce, &credentials);
    // GiveOnce supplies the wrong password at attempt 0 and refuses at attempt 1. That refusal
    // turns the server's 401 into InvalidPassword.
    EXPECT_EQ(client.SendRequest(false), ResultCode::InvalidPassword);
    // The NTLM exchange failed, its context was dropped, and the callback
    // was asked again and refused.
    ASSERT_EQ(credentials.calls.size(), 2u);
    EXPECT_EQ(credentials.calls[1].second, 1);
    EXPECT_TRUE(server.WaitForOutput("wrong NTLMv2 proof")) << server.Output();

    // An API request carries no callback: one request, then 4.
    PeerProcess api(http_peers::AuthServer("basic", "ann", "right"), "PORT ");
    // Without a callback there is nobody to ask, so the 401 ends the request at once and is not
    // repeated.
    HttpClient request(L"127.0.0.1", Port(api), &body, false);
    EXPECT_EQ(request.SendRequest(false), ResultCode::InvalidPassword);
    EXPECT_EQ(http_peers::WaitForRequest(api, 1).connection, 1);
    EXPECT_EQ(http_peers::RequestCount(api), 1);
}

TEST_F(HttpClientTest, ChallengesThatCannotBeAnswered)
{
    // Four replies for three calls of SendRequest: the first two calls end at their challenge,
    // while the third gets a 401, answers it and receives the 200.
    PeerProcess server(
        http_peers::ScriptServer({
            {{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer realm=\"x\"\r\nContent-Length: 0\r\n\r\n"}},
            {{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"x\", nonce=\"n\", "
              "algorithm=SHA-256\r\nContent-Length: 0\r\n\r\n"}},
            {{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM\r\nWWW-Authenticate: Negotiate\r\n"
              "Content-Length: 0\r\n\r\n"}},
            {{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}},
        }, "server"),
        "PORT ");
    BodyStream body;
    HttpClient client(L"localhost", Port(server), &body, true);
    Credentials credentials{L"ann", L"pw", L"", {}};
    client.SetCredentialsCallback(GiveOnce, &credentials);
    EXPECT_EQ(client.SendRequest(false), ResultCode::UnsupportedMethod);
    // The callback is asked even if none of the offered schemes is known; the set it receives is
    // then empty.
    EXPECT_EQ(credentials.calls.back().first, 0);
    EXPECT_EQ(client.SendRequest(false), ResultCode::UnsupportedMethod);
    // The message comes from the Digest code, whose refusal becomes the result of the whole
    // request.
    EXPECT_NE(LogText().find("Error: Server uses unrecognized algorithm SHA-256"), std::string::npos) << LogText();
    // Negotiate wins over NTLM and starts with the SPNEGO initial token.
    ASSERT_EQ(client.SendRequest(false), ResultCode::Ok);
    EXPECT_EQ(credentials.calls.back().first, HttpAuthNtlm | HttpAuthNegotiate);
    // The fourth request carries the answer. Its token begins with byte 60, which gives "Y" as the
    // first Base64 letter, whereas a bare NTLM message would begin with "T".
    EXPECT_NE(http_peers::WaitForRequest(server, 4).head.find("\r\nAuthorization: Negotiate Y"), std::string::npos);
}

TEST_F(HttpClientTest, BasicSendsTheColonEvenForEmptyCredentials)
{
    PeerProcess server(
        http_peers::ScriptServer({{{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                                    "Content-Length: 0\r\n\r\n"}},
                                  {{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}}},
                                 "server"),
        "PORT ");
    HttpClient client(L"localhost", Port(server), nullptr, true);
    // Empty texts are still an answer, because GiveOnce returns true for attempt 0. User and
    // password are joined by a colon, and "Og==" is the Base64 form of that colon alone.
    Credentials credentials{L"", L"", L"", {}};
    client.SetCredentialsCallback(GiveOnce, &credentials);
    ASSERT_EQ(client.SendRequest(false), ResultCode::Ok);
    EXPECT_NE(http_peers::WaitForRequest(server, 2).head.find("\r\nAuthorization: Basic Og=="), std::string::npos);
}

TEST_F(HttpClientTest, OwnTlsConnectionsVerifyTheServer)
{
    // The name "server" selects the certificate that is valid for localhost, the host the client
    // asks for.
    PeerProcess trusted(http_peers::ScriptServer({{{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret"}}}, "server"),
                        "PORT ");
    BodyStream body;
    HttpClient client(L"localhost", Port(trusted), &body, true);
    client.SetRequestUri(L"/update.exe");
    ASSERT_EQ(client.SendRequest(false), ResultCode::Ok) << LogText();
    EXPECT_EQ(body.text, "secret");

    // A certificate for another name fails the download instead of being
    // trusted for it.
    PeerProcess other(http_peers::ScriptServer({{{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"}}}, "other"),
                      "PORT ");
    HttpClient misdirected(L"localhost", Port(other), &body, true);
    // The mismatch shows up while connecting, so the result is ConnectFailed and not a failure of
    // the reply.
    EXPECT_EQ(misdirected.SendRequest(false), ResultCode::ConnectFailed);
}

} // namespace
