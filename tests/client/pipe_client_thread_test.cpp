// The desktop programs' pipe thread against a service of the test's own: a
// raw server instance on the machine's service pipe that says only what
// the test scripts, and an impostor listening as nobody.
#include "client/pipe/config_pipe_client.h"
#include "platform/base/last_error.h"
#include "tests/client/recording_handler.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/runtime/raw_pipe_client.h"
#include "tests/support/as_nobody.h"
#include "tests/support/base_library_environment.h"
#include "tests/support/wait_until.h"

#include <atomic>
#include <chrono>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace {

using Events = std::vector<std::string>;

// Runs a pipe client thread against a server end that the test opens itself, and compares the
// events the thread queues to its listeners with the texts the test expects. Start registers the
// listeners and runs the thread; Accept then creates the pipe instance, Send writes framed
// messages to it and ReceiveText reads what the client wrote. Events arrive on the pipe thread, so
// a test waits for them on its RecordingHandler before it looks at state they announce or sends
// something that needs the connection.
std::unique_ptr<PipeMessage> Command(const wchar_t* text)
{
    return std::make_unique<PipeMessage>(PipeMessageCode::BackupStart, wxString(text));
}

// The service's end of the pipe, one client at a time.
class ScriptedService {
public:
    ~ScriptedService() { Stop(); }

    // Serves the pipe and waits until the client has connected.
    void Accept()
    {
        // The handle is overwritten without being closed, so Stop has to come before a second
        // Accept. Until this call a test's client finds no service and keeps retrying.
        instance = CreateNamedPipeW(GetServicePipeName().wc_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                    PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
        ASSERT_NE(instance, INVALID_HANDLE_VALUE);
        // A client may connect between the two calls; ConnectNamedPipe then fails with
        // ERROR_PIPE_CONNECTED, which is a connection all the same.
        ASSERT_TRUE(ConnectNamedPipe(instance, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
    }

    void Send(const PipeMessageBase& message) { WriteBytes(instance, FrameBytes(message)); }

    // The client's next message, text of a plain one.
    std::string ReceiveText()
    {
        const std::unique_ptr<PipeMessageBase> message = ReadMessage(instance);
        return IsMessage(message, PipeMessageKind::Plain)
                   ? static_cast<const PipeMessage&>(*message).text.ToStdString()
                   : std::string("<none>");
    }

    // The service stops: the connection and the pipe go away.
    void Stop()
    {
        if (instance != INVALID_HANDLE_VALUE)
            CloseHandle(instance);
        // Resetting the handle lets Stop run repeatedly: by the test, by TearDown and again by the
        // destructor.
        instance = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE instance = INVALID_HANDLE_VALUE;
};

// RecordingHandler prints only the first value, so State(7) is recorded as "state 7" and the
// number tells one connection's state from another's.
StatePipeMessage State(std::int64_t firstValue)
{
    return StatePipeMessage({L"a", L"b", L"c"}, {firstValue, 0, 0, 0, 0, 0, 0, 0, 0}, StatusFlag::BackupRunning);
}

// Long enough for several attempts to open the pipe (250 ms apart).
void LetTheClientRetry()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
}

class PipeClientThreadTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
    }

    void TearDown() override
    {
        // A test that has deleted its thread itself sets the pointer to null, which keeps this
        // from deleting it twice. The thread ends before the service's end of the pipe is closed.
        if (thread) {
            thread->Shutdown();
            delete thread;
        }
        service.Stop();
        MachineTest::TearDown();
    }

    // Returns the concrete type so a test can call what only that thread class offers, while the
    // fixture keeps the base pointer for TearDown.
    template <typename Thread>
    Thread* Start(std::initializer_list<RecordingHandler*> listeners)
    {
        auto* started = new Thread;
        thread = started;
        // Listeners are added before Run, so that not even the first event can pass them by.
        for (RecordingHandler* listener : listeners)
            thread->AddListener(listener);
        // An ASSERT macro returns without a value and would not compile in a function that returns
        // a pointer, hence EXPECT.
        EXPECT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
        return started;
    }

    ScriptedService service;
    // Owned by the fixture; null before Start and after a test has deleted the thread.
    wxPipeClientThread* thread = nullptr;
};

TEST_F(PipeClientThreadTest, EachListenerGetsEveryEventOnceFromTheServicesStartOn)
{
    RecordingHandler first;
    RecordingHandler second;
    // The first handler is registered twice, yet the expected list holds each event once.
    Start<wxPipeClientThread>({&first, &second, &first});
    LetTheClientRetry();
    // Failed attempts before the first connection give no event, not even "disconnected".
    EXPECT_TRUE(first.Events().empty());

    service.Accept();
    service.Send(State(7));
    service.Send(PipeMessage(PipeMessageCode::SendingFile, wxString(L"C:\\data\\a.txt")));
    // A kind without an event in between disturbs nothing after it.
    service.Send(LoginPipeMessage(L"ann", ByteBuffer(), false));
    service.Send(UpdatePipeMessage(0x0001000200030004, true, L"setup.exe"));
    service.Send(LoginResultPipeMessage(-4, 1000, 10, 1));
    service.Send(LoginTokenResultPipeMessage(0, L"https://example.invalid/login"));
    service.Send(PipeMessage(PipeMessageCode::BackupStop, std::int32_t(-9)));
    // Seven messages go out and seven events come back: "connected" is added and the login message
    // has none. The last one carries a number instead of a text, so its line ends after the space.
    const Events expected{"connected",
                          "state 7",
                          "plain 13 C:\\data\\a.txt",
                          "update setup.exe",
                          "login -4 1000 10 1",
                          "token 0 https://example.invalid/login",
                          "plain 1 "};
    EXPECT_EQ(first.WaitFor(expected.size()), expected);
    EXPECT_EQ(second.WaitFor(expected.size()), expected);

    thread->RemoveListener(&second);
    // Removing a listener that is no longer registered must do no harm.
    thread->RemoveListener(&second);
    service.Send(PipeMessage(PipeMessageCode::BackupStart));
    // The eighth event has to be the new message; had an earlier event come twice, it would stand
    // here instead.
    EXPECT_EQ(first.WaitFor(expected.size() + 1).back(), "plain 0 ");
    EXPECT_EQ(second.Events(), expected);
}

TEST_F(PipeClientThreadTest, AStopGivesOneDisconnectAndARestartAConnectionWithAFreshState)
{
    RecordingHandler listener;
    Start<wxPipeClientThread>({&listener});
    service.Accept();
    service.Send(State(1));
    EXPECT_EQ(listener.WaitFor(2), (Events{"connected", "state 1"}));

    service.Stop();
    EXPECT_EQ(listener.WaitFor(3).back(), "disconnected");
    LetTheClientRetry();
    // Still three events: the failed attempts while the service is away do not repeat
    // "disconnected".
    EXPECT_EQ(listener.Events().size(), 3u);

    // The listener registered before the reconnect is served by the new connection.
    service.Accept();
    service.Send(State(2));
    service.Send(PipeMessage(PipeMessageCode::BackupStart));
    EXPECT_EQ(listener.WaitFor(6),
              (Events{"connected", "state 1", "disconnected", "connected", "state 2", "plain 0 "}));
}

TEST_F(PipeClientThreadTest, TheConfigurationUtilitySendsOnlyWhileConnectedAndFoldsBeforeItPosts)
{
    RecordingHandler listener;
    auto* config = Start<ConfigPipeClientThread>({&listener});
    EXPECT_FALSE(config->SendPipeMessage(Command(L"early")));

    service.Accept();
    service.Send(State(5));
    // Accept returns as soon as the pipe is connected, which may be before the thread has taken
    // note. Waiting for both events makes the checks below independent of timing.
    listener.WaitFor(2);
    EXPECT_TRUE(config->IsServiceConnected());
    service.Send(PipeMessage(PipeMessageCode::BackupTotals, std::int64_t(1000)));
    // This event is the signal that the model may be read; without the wait the read could come
    // before the message was folded in.
    EXPECT_EQ(listener.WaitFor(3).back(), "plain 10 ");
    // The model already holds what the event announced.
    const auto values = config->GetStatusModel().Read([](const StatusModel& model) {
        // The lambda's return type is deduced as a value, so the vector is copied before the
        // temporary message is destroyed.
        return model.CreateStateMessage()->values;
    });
    EXPECT_EQ(values[StatusValue::BandwidthTestSize], 5);
    EXPECT_EQ(values[StatusValue::PrepareTotal], 1000);

    EXPECT_TRUE(config->SendPipeMessage(Command(L"now")));
    EXPECT_EQ(service.ReceiveText(), "now");

    service.Stop();
    EXPECT_EQ(listener.WaitFor(4).back(), "disconnected");
    EXPECT_FALSE(config->IsServiceConnected());
    EXPECT_FALSE(config->SendPipeMessage(Command(L"lost")));

    // What was sent while away never arrives, also not after the reconnect.
    service.Accept();
    service.Send(State(6));
    // Six events by now: connected, state 5, plain 10, disconnected, connected, state 6.
    listener.WaitFor(6);
    EXPECT_TRUE(config->SendPipeMessage(Command(L"again")));
    // The first text on the new connection is "again", so neither "early" nor "lost" was kept for
    // later.
    EXPECT_EQ(service.ReceiveText(), "again");
}

TEST_F(PipeClientThreadTest, AStatusProgramsMessageWhileAwayIsDropped)
{
    RecordingHandler listener;
    Start<wxPipeClientThread>({&listener});
    // Pushed straight to the queue, which gives this caller no sign that the message is lost; only
    // what the service reads first shows it.
    thread->GetBroadcastQueue().Push(Command(L"away"));
    LetTheClientRetry();
    service.Accept();
    service.Send(State(0));
    listener.WaitFor(2);
    thread->GetBroadcastQueue().Push(Command(L"here"));
    EXPECT_EQ(service.ReceiveText(), "here");
}

TEST_F(PipeClientThreadTest, AServerThatIsNotRootIsNeverToldAnything)
{
    const wxString pipeName = GetServicePipeName();
    // The last part of the pipe's name is the name of a Unix socket below run, where the client
    // looks for the service.
    const std::string socketPath = root.Posix("run/" + pipeName.AfterLast(L'\\').ToStdString());
    ::mkdir(root.Posix("run").c_str(), 0755);
    const int impostor = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy adds no terminator; the zeroed structure and the one byte held back supply it.
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(impostor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A listening socket carries the credentials of whoever listened.
    AsNobody({}, [&] { ASSERT_EQ(listen(impostor, 4), 0); });

    RecordingHandler listener;
    Start<wxPipeClientThread>({&listener});
    // A second connection shows that the thread, having refused the impostor once, goes on trying.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int accepted = accept(impostor, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        char byte;
        // recv gives 0 only when the peer has closed without sending; a single byte from the
        // client would give 1.
        EXPECT_EQ(recv(accepted, &byte, 1, 0), 0);
        close(accepted);
    }
    EXPECT_TRUE(listener.Events().empty());
    thread->Shutdown();
    delete thread;
    thread = nullptr;
    close(impostor);
    unlink(socketPath.c_str());
}

TEST_F(PipeClientThreadTest, ExitingWhileTheServiceIsAwayEndsTheRetries)
{
    RecordingHandler listener;
    Start<wxPipeClientThread>({&listener});
    LetTheClientRetry();
    thread->Shutdown();
    delete thread;
    thread = nullptr;
    // Shutting down without ever having been connected posts no "disconnected" either.
    EXPECT_TRUE(listener.Events().empty());
}

// A program's last message, pushed just before it shuts the thread down,
// reaches the service even when the loop sees the shutdown first: the loop
// is held busy until both have happened.
TEST_F(PipeClientThreadTest, TheLastMessageBeforeTheShutdownIsSent)
{
    RecordingHandler listener;
    Start<wxPipeClientThread>({&listener});
    service.Accept();
    service.Send(State(0));
    // The connection must be established first, since a message pushed while away is dropped.
    ASSERT_EQ(listener.WaitFor(2).size(), 2u);

    std::atomic<bool> held{true};
    // The callback runs on the loop and blocks it until held turns false. The flag travels through
    // the context pointer, as the lambda captures nothing.
    thread->GetLoop().Defer(&held, [](void* context) {
        WaitUntil([&] { return !static_cast<std::atomic<bool>*>(context)->load(); });
    });
    thread->GetBroadcastQueue().Push(Command(L"last"));
    // Shutdown runs on a thread of its own, so that this one stays free to release the loop even
    // if the call waits for it.
    std::thread exiting([&] { thread->Shutdown(); });
    // The loop is released only once the shutdown is visible; released earlier, it could send the
    // message in the ordinary way and the test would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return thread->IsShuttingDown(); }));
    held = false;
    exiting.join();
    delete thread;
    thread = nullptr;
    EXPECT_EQ(service.ReceiveText(), "last");
}

} // namespace
