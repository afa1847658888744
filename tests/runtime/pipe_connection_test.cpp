// The server end of the pipe transport on a pipe thread of this process,
// talked to by raw pipe clients that read and write frames byte for byte.
#include "runtime/log/log.h"
#include "runtime/pipe/pipe_server_connection.h"
#include "runtime/pipe/pipe_thread.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/runtime/raw_pipe_client.h"

#include "platform/base/last_error.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// One call of the handler: its own copy of the message, who sent it, and whether the connection
// took that client for an administrator.
struct Received {
    std::unique_ptr<PipeMessageBase> message;
    PipeClientCredentials client;
    bool administrator = false;
};

// What the server's handler was given, in order.
class Inbox {
public:
    // Runs on the server's thread while the test may be waiting in Next, hence the lock. The
    // message is only lent by reference, so a clone is kept that outlives the call.
    void Add(const PipeMessageBase& message, const PipeClientCredentials& client, bool administrator)
    {
        std::lock_guard lock(mutex);
        received.push_back(Received{message.Clone(), client, administrator});
        changed.notify_all();
    }

    // Blocks without a time limit until the handler has delivered something, then hands over the
    // oldest entry. Tests can therefore send a frame and call this at once.
    Received Next()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !received.empty(); });
        Received next = std::move(received.front());
        received.pop_front();
        return next;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Received> received;
};

// A server with two listening instances, as the service runs it.
class ServerThread : public PipeThread {
public:
    explicit ServerThread(std::shared_ptr<PipeServer> server) : server(std::move(server)) {}

protected:
    void CreateConnections() override
    {
        // Both instances get the same PipeServer, and with it the same handler and limits.
        for (int i = 0; i < 2; ++i)
            (new PipeServerConnection(this, server))->Open();
    }

private:
    const std::shared_ptr<PipeServer> server;
};

class PipeConnectionTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
        ASSERT_TRUE(OpenLogFile());
        StartServer(PipeServerLimits{});
    }

    void TearDown() override
    {
        StopServer();
        CloseLogFile();
        MachineTest::TearDown();
    }

    // The handler runs on the new server's thread. It records each message in the inbox and
    // answers a login through the addressed queue, under the id of the connection it came from.
    // Tests call this again after StopServer to run with limits of their own.
    void StartServer(const PipeServerLimits& limits)
    {
        // The pointer is assigned before Run starts the thread, since the handler reads it to
        // reach the queue.
        server = new ServerThread(std::make_shared<PipeServer>(
            [this](PipeServerConnection& connection, const PipeMessageBase& message,
                   const PipeClientCredentials& client) {
                inbox.Add(message, client, connection.IsClientAdministrator());
                // A login is answered on its own connection only.
                if (message.kind == PipeMessageKind::Login)
                    server->GetAddressedQueue().Push(connection.GetId(),
                                                     std::make_unique<LoginResultPipeMessage>(0, 100, 10, 1));
            },
            limits));
        ASSERT_EQ(server->Run(), wxTHREAD_NO_ERROR);
    }

    // The clients are closed first, then the loop is told to quit, and the thread is deleted only
    // once Wait has seen it end. Clearing the list lets a test start another server, whose clients
    // are then closed by the next call.
    void StopServer()
    {
        for (HANDLE client : clients)
            CloseHandle(client);
        clients.clear();
        server->GetLoop().Quit();
        server->Wait();
        delete server;
    }

    // A raw client, closed at the end of the test.
    HANDLE Open()
    {
        clients.push_back(OpenServicePipe());
        return clients.back();
    }

    // A raw client that has read its status snapshot.
    HANDLE Connect()
    {
        HANDLE client = Open();
        EXPECT_TRUE(IsMessage(ReadMessage(client), PipeMessageKind::State));
        return client;
    }

    // Taken out of the list before it is closed, so that StopServer does not close the same handle
    // a second time.
    void Disconnect(HANDLE client)
    {
        std::erase(clients, client);
        CloseHandle(client);
    }

    // The lines of the log file that contain text.
    size_t LogLines(const std::string& text) const
    {
        const std::string log = root.ReadFile("var/lib/vantor/vantor.log");
        size_t count = 0;
        // Each search goes on behind the last match, so matches are counted without overlap. The
        // log is opened once in SetUp, so the count covers the whole test, restarts of the server
        // included.
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
            ++count;
        return count;
    }

    ServerThread* server = nullptr;
    Inbox inbox;
    // The handles still open; StopServer closes what Disconnect has not.
    std::vector<HANDLE> clients;
};

// The calling process's supplementary groups.
std::vector<DWORD> ProcessGroups()
{
    // With a size of zero getgroups only tells how many groups there are. The second call fills
    // the vector, which is then cut to the number really written.
    std::vector<gid_t> groups(size_t(getgroups(0, nullptr)));
    groups.resize(size_t(getgroups(int(groups.size()), groups.data())));
    return std::vector<DWORD>(groups.begin(), groups.end());
}

TEST_F(PipeConnectionTest, AFrameWrittenByteByByteIsReadWholeWithTheClientsCredentials)
{
    HANDLE client = Connect();
    ByteBuffer password;
    password.AppendData("secret", 6);
    // One write a byte makes the server gather the header as well as the body from pieces, and it
    // must not hand over a message before the last byte is in.
    for (const char byte : FrameBytes(LoginPipeMessage(L"ann", password, true))) {
        WriteBytes(client, std::string(1, byte));
        // Give the server the chance to see each part on its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    const Received login = inbox.Next();
    ASSERT_EQ(login.message->kind, PipeMessageKind::Login);
    const auto& message = static_cast<const LoginPipeMessage&>(*login.message);
    EXPECT_EQ(message.userName, L"ann");
    EXPECT_EQ(std::string(static_cast<const char*>(message.password.GetData()), message.password.GetDataLen()),
              "secret");
    EXPECT_TRUE(message.fetchConfiguration);
    // Client and server share this process, so the credentials the server reports for the other
    // end must be the test's own ids.
    EXPECT_EQ(login.client.processId, DWORD(getpid()));
    EXPECT_EQ(login.client.userId, DWORD(getuid()));
    EXPECT_EQ(login.client.groupId, DWORD(getgid()));
    EXPECT_EQ(login.client.groups, ProcessGroups());
    EXPECT_EQ(login.administrator, getuid() == 0);

    const std::unique_ptr<PipeMessageBase> reply = ReadMessage(client);
    ASSERT_TRUE(IsMessage(reply, PipeMessageKind::LoginResult));
    // The 100 is the second argument of the LoginResultPipeMessage that the handler in StartServer
    // pushes.
    EXPECT_EQ(static_cast<const LoginResultPipeMessage&>(*reply).quota, 100);
}

TEST_F(PipeConnectionTest, ABodyOfTheLimitIsReadAndALongerOneClosesTheConnection)
{
    // Plain message body: 20 bytes of fields, then the text.
    const std::string limitText(PipeMessageBodyLimit - 20, 'x');
    HANDLE client = Connect();
    // The limit is 4096 bytes, so the text has 4076 characters and the body is exactly as long as
    // allowed.
    WriteBytes(client, FrameBytes(PipeMessage(PipeMessageCode::PreparingFile, wxString(limitText))));
    const Received atLimit = inbox.Next();
    ASSERT_EQ(atLimit.message->kind, PipeMessageKind::Plain);
    EXPECT_EQ(static_cast<const PipeMessage&>(*atLimit.message).text.length(), limitText.size());

    // Only a header is sent, announcing 4097 bytes. The connection must close on the length alone,
    // without waiting for a body.
    WriteBytes(client, HeaderBytes(std::uint32_t(PipeMessageCode::PreparingFile), PipeMessageBodyLimit + 1));
    EXPECT_EQ(ReadMessage(client), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    EXPECT_EQ(LogLines("Error: Pipe message too long for buffer."), 1u);
}

TEST_F(PipeConnectionTest, EmptyAndUnknownFramesAreSkippedAndTheNextOneRead)
{
    HANDLE client = Connect();
    // A header with a length of zero is a whole frame by itself; the next byte already belongs to
    // another header.
    WriteBytes(client, HeaderBytes(std::uint32_t(PipeMessageCode::BackupStart), 0));
    // The type is refused, yet its three body bytes must still be consumed, or "abc" would be read
    // as the start of the next header.
    WriteBytes(client, HeaderBytes(26, 3) + "abc");
    WriteBytes(client, FrameBytes(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(1))));
    // The inbox keeps the order of arrival, so finding the valid message first shows that the two
    // frames before it never reached the handler.
    const Received next = inbox.Next();
    ASSERT_EQ(next.message->kind, PipeMessageKind::Plain);
    EXPECT_EQ(static_cast<const PipeMessage&>(*next.message).code, PipeMessageCode::BackupStart);
}

TEST_F(PipeConnectionTest, BroadcastsReachEveryClientInOrderAndFoldIntoTheNextSnapshot)
{
    // Connect returns only after the snapshot has been read, so both clients are served before the
    // events are pushed, and what they read next are the events.
    HANDLE first = Connect();
    HANDLE second = Connect();
    server->GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::BackupTotals, std::int64_t(1000)));
    server->GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::SendingFile, L"C:\\a.txt"));
    for (HANDLE client : {first, second}) {
        for (const PipeMessageCode code : {PipeMessageCode::BackupTotals, PipeMessageCode::SendingFile}) {
            const std::unique_ptr<PipeMessageBase> event = ReadMessage(client);
            ASSERT_TRUE(IsMessage(event, PipeMessageKind::Plain));
            EXPECT_EQ(static_cast<const PipeMessage&>(*event).code, code);
        }
    }

    // This client connects after the events and gets no replay of them. It sees their result: the
    // total of 1000, the name of the file being sent and the transfer flag.
    HANDLE late = Open();
    const std::unique_ptr<PipeMessageBase> snapshot = ReadMessage(late);
    ASSERT_TRUE(IsMessage(snapshot, PipeMessageKind::State));
    const auto& state = static_cast<const StatePipeMessage&>(*snapshot);
    EXPECT_EQ(state.strings.at(StatusString::SendingFile), L"C:\\a.txt");
    EXPECT_EQ(state.values.at(StatusValue::SendTotal), 1000);
    EXPECT_TRUE(state.flags & StatusFlag::Transfer);
}

TEST_F(PipeConnectionTest, ABurstOfEventsJoinedIntoFewWritesArrivesWholeAndInOrder)
{
    HANDLE watcher = Connect();
    // Lengths that vary, so that joined writes end inside frames and at their edges.
    const auto name = [](int i) { return wxString::Format(L"C:\\%d\\%s", i, wxString(i % 97, L'f')); };
    // All the events are pushed before the first is read, which gives the server a backlog to
    // join. Names carry from 0 to 96 letters after the number: for i = 100 the name is
    // "C:\100\fff". The number makes a lost or swapped event show at its own index.
    const int count = 3000;
    for (int i = 0; i < count; ++i)
        server->GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::PreparingFile, name(i)));
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<PipeMessageBase> event = ReadMessage(watcher);
        ASSERT_TRUE(IsMessage(event, PipeMessageKind::Plain)) << i;
        ASSERT_EQ(static_cast<const PipeMessage&>(*event).text, name(i));
    }
}

TEST_F(PipeConnectionTest, ANewClientGetsASnapshotOfOverlongStatusStringsShortenedToFit)
{
    // Each event fits in a frame; the three strings together do not.
    const wxString preparing = L"C:\\" + wxString(3990, L'p') + L"\\prepared.txt";
    // In UTF-8 this is 3 + 3990 + 9 = 4002 bytes, though only 2007 characters, and the path above
    // is 3 + 3990 + 13 = 4006. Each is within the 4076 bytes a plain message can carry, but
    // together they are about twice what one body holds.
    const wxString sending = L"C:\\" + wxString(1995, L'\u00e9') + L"\\sent.txt"; // two bytes each
    HANDLE watcher = Connect();
    server->GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::PreparingFile, preparing));
    server->GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::SendingFile, sending));
    server->GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::RestoringFile, L"C:\\r.txt"));
    // Once the watcher has read all three, the server has handled them, so the client that
    // connects next finds them in its snapshot.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(IsMessage(ReadMessage(watcher), PipeMessageKind::Plain));

    HANDLE late = Open();
    const std::unique_ptr<PipeMessageBase> snapshot = ReadMessage(late);
    ASSERT_TRUE(IsMessage(snapshot, PipeMessageKind::State));
    const std::vector<wxString>& strings = static_cast<const StatePipeMessage&>(*snapshot).strings;
    // The short string must stay whole; the cut falls on the two long ones.
    EXPECT_EQ(strings.at(StatusString::RestoringFile), L"C:\\r.txt");
    for (const size_t index : {StatusString::PreparingFile, StatusString::SendingFile}) {
        SCOPED_TRACE(index);
        const wxString& shortened = strings.at(index);
        // Cut in the middle at a character's edge: both ends stay readable.
        EXPECT_TRUE(shortened.StartsWith(L"C:\\"));
        EXPECT_TRUE(shortened.EndsWith(index == StatusString::SendingFile ? L"\\sent.txt" : L"\\prepared.txt"));
        EXPECT_NE(shortened.Find(L"..."), wxNOT_FOUND);
    }
    size_t total = 0;
    for (const wxString& text : strings)
        total += text.utf8_str().length();
    // With the body limit of 4096 the strings may take 4000 bytes together. The lower bound, more
    // than 3992, makes sure that no more is cut than needed: a cut at a character's edge may waste
    // a few bytes, but not many.
    EXPECT_LE(total, PipeMessageBodyLimit - 96);
    EXPECT_GT(total, PipeMessageBodyLimit - 96 - 8);
}

TEST_F(PipeConnectionTest, AClientThatStopsReadingIsCutOffWhileTheOthersGoOn)
{
    // Reads its snapshot in Connect and then nothing until the reader has finished.
    HANDLE stalled = Connect();
    HANDLE reading = Connect();
    std::atomic<int> delivered{0};
    std::thread reader([&] {
        while (IsMessage(ReadMessage(reading), PipeMessageKind::Plain))
            ++delivered;
    });
    // In rounds the reader keeps up with, until the stalled client's queue
    // has passed the bound several times over.
    const wxString text(4000, L'x');
    // A frame here is 8 + 20 + 4000 = 4028 bytes, so 800 of them put about 3.2 million bytes on
    // the way to each client.
    const int rounds = 8;
    const int perRound = 100;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < perRound; ++i)
            server->GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::PreparingFile, text));
        // A round ends only when the reader has all its messages, so at most 100 are outstanding
        // for it, about 400 KB. Pushing all 800 at once could take the reading client over the
        // bound too.
        while (delivered < (round + 1) * perRound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Anything but a plain message ends the reader.
    server->GetBroadcastQueue().Push(std::make_unique<UpdatePipeMessage>(1, false, L""));
    // After the join the counter can no longer change, so it can be compared exactly.
    reader.join();
    EXPECT_EQ(delivered, rounds * perRound);

    // What the kernel held for the stalled client, then the end.
    int held = 0;
    while (IsMessage(ReadMessage(stalled), PipeMessageKind::Plain))
        ++held;
    // The read must fail because the server has closed its end, not because another kind of
    // message came.
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    // The stalled client may still read what had already left the server, but that has to be less
    // than the bound: the queue itself was dropped, not delivered.
    EXPECT_LT(held * text.length(), PipeConnection::OutgoingLimit);
    EXPECT_EQ(LogLines("Pipe connection closed: the other end does not read its messages."), 1u);
}

TEST_F(PipeConnectionTest, ClientsPastALimitAreDisconnectedBeforeTheyHearAnything)
{
    // The three limits are connections per user, connections in total, and the milliseconds a
    // frame may take to complete. Each case sets one of the first two to 2 and the other to 64, so
    // only the limit under test can be reached.
    const struct {
        const char* what;
        PipeServerLimits limits;
        const char* refusal;
    } cases[] = {
        {"per user", {2, 64, 10000}, "Refusing pipe clients of user"},
        {"in total", {64, 2, 10000}, "Refusing pipe clients: 2 connections are open."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        StopServer();
        StartServer(test.limits);
        // This client and the next, whose handle stays only in the list, use up the limit of 2.
        // The first is kept by name so that it can be dropped later.
        HANDLE first = Connect();
        Connect();
        for (int i = 0; i < 2; ++i) {
            HANDLE refused = Open();
            // Not even the snapshot may come: the first read already finds the pipe closed.
            EXPECT_EQ(ReadMessage(refused), nullptr);
            EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
            Disconnect(refused);
        }
        // Logged once while the limit holds.
        EXPECT_EQ(LogLines(test.refusal), 1u);

        // Once a client has gone (and the server has seen it go), another gets in.
        Disconnect(first);
        std::unique_ptr<PipeMessageBase> snapshot;
        // The server learns of the disconnect in its own time, and until then a new client is
        // still refused. A null message means just that, so the handle is given up and another try
        // made.
        while (!snapshot) {
            HANDLE next = Open();
            if (!(snapshot = ReadMessage(next)))
                Disconnect(next);
        }
        EXPECT_EQ(snapshot->kind, PipeMessageKind::State);
    }
}

TEST_F(PipeConnectionTest, AFrameLeftHalfSentIsCutOffButAnIdleClientIsNot)
{
    StopServer();
    // The limits are roomy and the last number allows 300 ms for a frame, so only the timeout can
    // end a connection here.
    StartServer(PipeServerLimits{16, 64, 300});
    HANDLE idle = Connect();
    HANDLE halfSent = Connect();
    // Three bytes are not even a whole header of eight, so the time must run from the first bytes
    // of a frame and not only once its length is known.
    WriteBytes(halfSent, FrameBytes(PipeMessage(PipeMessageCode::BackupStart)).substr(0, 3));
    // This read blocks until the server gives up on the frame, so the timeout has passed when it
    // returns.
    EXPECT_EQ(ReadMessage(halfSent), nullptr);
    EXPECT_EQ(LogLines("Error: Pipe message not completed in time."), 1u);

    // Idle well past the frame timeout by now, and still served.
    WriteBytes(idle, FrameBytes(PipeMessage(PipeMessageCode::BackupStop)));
    const Received next = inbox.Next();
    ASSERT_EQ(next.message->kind, PipeMessageKind::Plain);
    EXPECT_EQ(static_cast<const PipeMessage&>(*next.message).code, PipeMessageCode::BackupStop);
}

TEST_F(PipeConnectionTest, AnAddressedReplyReachesOnlyTheClientThatAsked)
{
    HANDLE asking = Connect();
    HANDLE other = Connect();
    WriteBytes(asking, FrameBytes(LoginPipeMessage(L"ann", ByteBuffer(), false)));
    EXPECT_TRUE(IsMessage(ReadMessage(asking), PipeMessageKind::LoginResult));

    // The broadcast marks the end of the check: had the login result gone to the other client too,
    // it would have been queued first, and the read below would return it instead of the plain
    // message.
    server->GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::ThrottleOn));
    EXPECT_TRUE(IsMessage(ReadMessage(other), PipeMessageKind::Plain));
}

} // namespace
