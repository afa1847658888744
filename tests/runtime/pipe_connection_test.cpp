// The server end of the pipe transport on a pipe thread of this process,
// talked to by raw pipe clients that read and write frames byte for byte.
#include "runtime/log/log.h"
#include "runtime/pipe/pipe_name.h"
#include "runtime/pipe/pipe_server_connection.h"
#include "runtime/pipe/pipe_thread.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/support/base_library_environment.h"

#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/pipes/named_pipe.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

struct Received {
    std::unique_ptr<PipeMessageBase> message;
    PipeClientCredentials client;
};

// What the server's handler was given, in order.
class Inbox {
public:
    void Add(const PipeMessageBase& message, const PipeClientCredentials& client)
    {
        std::lock_guard lock(mutex);
        received.push_back(Received{message.Clone(), client});
        changed.notify_all();
    }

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
    explicit ServerThread(PipeMessageHandler handler) : handler(std::move(handler)) {}

protected:
    void CreateConnections() override
    {
        for (int i = 0; i < 2; ++i)
            (new PipeServerConnection(this, handler))->Open();
    }

private:
    const PipeMessageHandler handler;
};

std::string FrameBytes(const PipeMessageBase& message)
{
    ByteBuffer frame;
    EXPECT_TRUE(message.Serialize(frame));
    return std::string(static_cast<const char*>(frame.GetData()), frame.GetDataLen());
}

std::string HeaderBytes(std::uint32_t wireTypeId, std::uint32_t bodyLength)
{
    char header[PipeFrameHeaderSize];
    WritePipeFrameHeader(PipeFrameHeader{wireTypeId, bodyLength}, header);
    return std::string(header, sizeof header);
}

class PipeConnectionTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
        ASSERT_TRUE(OpenLogFile());
        server = new ServerThread([this](PipeServerConnection& connection, const PipeMessageBase& message,
                                         const PipeClientCredentials& client) {
            inbox.Add(message, client);
            // A login is answered on its own connection only.
            if (message.kind == PipeMessageKind::Login)
                server->GetAddressedQueue().Push(connection.GetId(),
                                                 std::make_unique<LoginResultPipeMessage>(0, 100, 10, 1));
        });
        ASSERT_EQ(server->Run(), wxTHREAD_NO_ERROR);
    }

    void TearDown() override
    {
        for (HANDLE client : clients)
            CloseHandle(client);
        server->GetLoop().Quit();
        server->Wait();
        delete server;
        CloseLogFile();
        MachineTest::TearDown();
    }

    // A raw client that has read its status snapshot.
    HANDLE Connect()
    {
        HANDLE client;
        // The server thread makes its instances in its own time.
        while ((client = CreatePipeFileW(GetServicePipeName().wc_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         OPEN_EXISTING, 0, nullptr)) == INVALID_HANDLE_VALUE)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        clients.push_back(client);
        const std::unique_ptr<PipeMessageBase> snapshot = Read(client);
        EXPECT_TRUE(snapshot && snapshot->kind == PipeMessageKind::State);
        return client;
    }

    static void Write(HANDLE client, const std::string& bytes)
    {
        DWORD written = 0;
        EXPECT_TRUE(WritePipe(client, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    }

    // The next message, or null at the end of the pipe.
    static std::unique_ptr<PipeMessageBase> Read(HANDLE client)
    {
        char header[PipeFrameHeaderSize];
        DWORD read = 0;
        if (!ReadPipe(client, header, sizeof header, &read, nullptr))
            return nullptr;
        const PipeFrameHeader frame = ReadPipeFrameHeader(header);
        std::string body(frame.bodyLength, '\0');
        if (!body.empty() && !ReadPipe(client, body.data(), frame.bodyLength, &read, nullptr))
            return nullptr;
        ByteBuffer bytes;
        bytes.AppendData(body.data(), body.size());
        return CreatePipeMessage(frame.wireTypeId, bytes);
    }

    ServerThread* server = nullptr;
    Inbox inbox;
    std::vector<HANDLE> clients;
};

TEST_F(PipeConnectionTest, AFrameWrittenByteByByteIsReadWholeWithTheClientsCredentials)
{
    HANDLE client = Connect();
    ByteBuffer password;
    password.AppendData("secret", 6);
    for (const char byte : FrameBytes(LoginPipeMessage(L"ann", password, true))) {
        Write(client, std::string(1, byte));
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
    EXPECT_EQ(login.client.processId, DWORD(getpid()));
    EXPECT_EQ(login.client.userId, DWORD(getuid()));
    EXPECT_EQ(login.client.groupId, DWORD(getgid()));

    const std::unique_ptr<PipeMessageBase> reply = Read(client);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->kind, PipeMessageKind::LoginResult);
    EXPECT_EQ(static_cast<const LoginResultPipeMessage&>(*reply).quota, 100);
}

TEST_F(PipeConnectionTest, ABodyOfTheLimitIsReadAndALongerOneClosesTheConnection)
{
    // Plain message body: 20 bytes of fields, then the text.
    const std::string limitText(PipeMessageBodyLimit - 20, 'x');
    HANDLE client = Connect();
    Write(client, FrameBytes(PipeMessage(PipeMessageCode::PreparingFile, wxString(limitText))));
    const Received atLimit = inbox.Next();
    ASSERT_EQ(atLimit.message->kind, PipeMessageKind::Plain);
    EXPECT_EQ(static_cast<const PipeMessage&>(*atLimit.message).text.length(), limitText.size());

    Write(client, HeaderBytes(std::uint32_t(PipeMessageCode::PreparingFile), PipeMessageBodyLimit + 1));
    EXPECT_EQ(Read(client), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    EXPECT_NE(root.ReadFile("var/lib/vantor/vantor.log").find("Error: Pipe message too long for buffer."),
              std::string::npos);
}

TEST_F(PipeConnectionTest, AnUnknownFrameIsSkippedAndTheNextOneRead)
{
    HANDLE client = Connect();
    Write(client, HeaderBytes(26, 3) + "abc");
    Write(client, FrameBytes(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(1))));
    const Received next = inbox.Next();
    ASSERT_EQ(next.message->kind, PipeMessageKind::Plain);
    EXPECT_EQ(static_cast<const PipeMessage&>(*next.message).code, PipeMessageCode::BackupStart);
}

TEST_F(PipeConnectionTest, BroadcastsReachEveryClientInOrderAndFoldIntoTheNextSnapshot)
{
    HANDLE first = Connect();
    HANDLE second = Connect();
    server->GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::BackupTotals, std::int64_t(1000)));
    server->GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::SendingFile, L"C:\\a.txt"));
    for (HANDLE client : {first, second}) {
        for (const PipeMessageCode code : {PipeMessageCode::BackupTotals, PipeMessageCode::SendingFile}) {
            const std::unique_ptr<PipeMessageBase> event = Read(client);
            ASSERT_TRUE(event && event->kind == PipeMessageKind::Plain);
            EXPECT_EQ(static_cast<const PipeMessage&>(*event).code, code);
        }
    }

    HANDLE late = CreatePipeFileW(GetServicePipeName().wc_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(late, INVALID_HANDLE_VALUE);
    clients.push_back(late);
    const std::unique_ptr<PipeMessageBase> snapshot = Read(late);
    ASSERT_TRUE(snapshot && snapshot->kind == PipeMessageKind::State);
    const auto& state = static_cast<const StatePipeMessage&>(*snapshot);
    EXPECT_EQ(state.strings.at(StatusString::SendingFile), L"C:\\a.txt");
    EXPECT_EQ(state.values.at(StatusValue::SendTotal), 1000);
    EXPECT_TRUE(state.flags & StatusFlag::Transfer);
}

TEST_F(PipeConnectionTest, AnAddressedReplyReachesOnlyTheClientThatAsked)
{
    HANDLE asking = Connect();
    HANDLE other = Connect();
    Write(asking, FrameBytes(LoginPipeMessage(L"ann", ByteBuffer(), false)));
    const std::unique_ptr<PipeMessageBase> reply = Read(asking);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, PipeMessageKind::LoginResult);

    server->GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::ThrottleOn));
    const std::unique_ptr<PipeMessageBase> next = Read(other);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->kind, PipeMessageKind::Plain);
}

} // namespace
