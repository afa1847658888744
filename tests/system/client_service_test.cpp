// The desktop programs' pipe thread against the running service: the
// snapshot comes first and events are folded into the status record before
// they are posted; requests get their replies; a restart of the service
// gives one disconnect and a fresh connection to the same listeners; and
// the service refuses an ordinary user what only an administrator may ask.
#include "client/pipe/config_pipe_client.h"
#include "runtime/settings/user_info.h"
#include "tests/client/recording_handler.h"
#include "tests/support/base_library_environment.h"
#include "tests/system/service_fixture.h"

#include <algorithm>
#include <sys/syscall.h>

namespace {

using Events = std::vector<std::string>;

size_t CountOf(const Events& events, const std::string& text)
{
    return size_t(std::count(events.begin(), events.end(), text));
}

bool HasEventStarting(const Events& events, const std::string& start)
{
    return std::any_of(events.begin(), events.end(),
                       [&](const std::string& event) { return event.rfind(start, 0) == 0; });
}

// A connection opened as the user nobody: the pipe thread takes nobody's
// identity only while it opens the pipe, so the socket carries nobody's
// credentials and the rest of the process stays root. Raw system calls
// change the calling thread alone.
class NobodyConnection : public ConfigPipeClientConnection {
public:
    using ConfigPipeClientConnection::ConfigPipeClientConnection;

    void Open() override
    {
        std::vector<gid_t> groups(size_t(getgroups(0, nullptr)));
        groups.resize(size_t(getgroups(int(groups.size()), groups.data())));
        const bool switched = syscall(SYS_setgroups, 0, nullptr) == 0 &&
                              syscall(SYS_setresgid, -1, kNoGroup, -1) == 0 &&
                              syscall(SYS_setresuid, -1, kNobody, -1) == 0;
        if (switched)
            ConfigPipeClientConnection::Open();
        syscall(SYS_setresuid, -1, 0, -1);
        syscall(SYS_setresgid, -1, 0, -1);
        syscall(SYS_setgroups, groups.size(), groups.data());
    }
};

class NobodyPipeClientThread : public ConfigPipeClientThread {
protected:
    wxPipeClientConnection* CreateConnection() override { return new NobodyConnection(this); }
};

class ClientServiceTest : public ServiceTest {
protected:
    void TearDown() override
    {
        if (thread) {
            thread->Shutdown();
            delete thread;
        }
        ServiceTest::TearDown();
    }

    template <typename Thread = ConfigPipeClientThread>
    void StartClient()
    {
        thread = new Thread;
        thread->AddListener(&listener);
        ASSERT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
    }

    Events WaitForEventStarting(const std::string& start)
    {
        return listener.WaitUntil([&](const Events& events) { return HasEventStarting(events, start); });
    }

    RecordingHandler listener;
    ConfigPipeClientThread* thread = nullptr;
};

TEST_F(ClientServiceTest, TheSnapshotComesFirstEventsAreFoldedAndRequestsAnswered)
{
    InstallClientCredentials(root);
    const ReferenceServer server(root);
    server.WriteAccount(QualifyUsername(L"ann"), "\"quota\": 1000, \"used\": 10, \"encryption\": \"0\"");
    StartService();
    StartClient();
    EXPECT_EQ(listener.WaitFor(2), (Events{"connected", "state 0"}));
    EXPECT_TRUE(thread->IsServiceConnected());

    ByteBuffer password;
    password.AppendData("secret", 6);
    ASSERT_TRUE(thread->SendPipeMessage(std::make_unique<LoginPipeMessage>(L"ann", password, false)));
    EXPECT_TRUE(HasEventStarting(WaitForEventStarting("login "), "login 0 1000 10 0"));

    // The bandwidth test through the service: its events reach the listener
    // after the record has taken them in.
    ASSERT_TRUE(thread->SendPipeMessage(std::make_unique<PipeMessage>(PipeMessageCode::BandwidthTestStart)));
    const Events events = WaitForEventStarting("plain 73 ");
    EXPECT_EQ(CountOf(events, "plain 72 "), 1u);
    EXPECT_EQ(CountOf(events, "plain 74 "), 1048576u / 8192u);
    std::int64_t measured = 0;
    const std::uint32_t flags = thread->GetStatusModel().Read([&](const StatusModel& model) {
        model.GetBandwidthTestMeter().GetRate(nullptr, &measured);
        return model.CreateStateMessage()->flags;
    });
    EXPECT_EQ(measured, 1048576);
    EXPECT_EQ(flags & StatusFlag::BandwidthTestRunning, 0u);
    EXPECT_EQ(StopService(), 0);
}

TEST_F(ClientServiceTest, ARestartGivesOneDisconnectAndAFreshConnectionToTheSameListeners)
{
    StartService();
    StartClient();
    EXPECT_EQ(listener.WaitFor(2), (Events{"connected", "state 0"}));

    EXPECT_EQ(StopService(), 0);
    WaitForEventStarting("disconnected");
    EXPECT_FALSE(thread->IsServiceConnected());
    // Dropped, not kept for the next connection.
    EXPECT_FALSE(thread->SendPipeMessage(std::make_unique<PipeMessage>(PipeMessageCode::BackupStart)));

    StartService();
    const Events events = listener.WaitUntil([](const Events& seen) { return CountOf(seen, "connected") == 2; });
    const auto reconnected = std::find(events.begin() + 1, events.end(), "connected");
    ASSERT_NE(reconnected, events.end());
    EXPECT_EQ(CountOf(events, "disconnected"), 1u);
    // The listener registered before the restart hears the new connection's
    // snapshot first, then the reply to a request made on it.
    listener.WaitFor(size_t(reconnected - events.begin()) + 2);
    EXPECT_EQ(listener.Events()[size_t(reconnected - events.begin()) + 1], "state 0");
    ASSERT_TRUE(thread->SendPipeMessage(std::make_unique<PipeMessage>(PipeMessageCode::RequestLoginToken)));
    const Events afterRequest = WaitForEventStarting("token ");
    EXPECT_TRUE(HasEventStarting(afterRequest, "token "));
    EXPECT_EQ(CountOf(afterRequest, "disconnected"), 1u);
    EXPECT_EQ(Log().find("Starting backup"), std::string::npos);
    EXPECT_EQ(StopService(), 0);
}

TEST_F(ClientServiceTest, TheServiceRefusesAnOrdinaryUsersAdministratorRequest)
{
    StartService();
    StartClient<NobodyPipeClientThread>();
    EXPECT_EQ(listener.WaitFor(2), (Events{"connected", "state 0"}));
    ASSERT_TRUE(thread->SendPipeMessage(std::make_unique<PipeMessage>(PipeMessageCode::RequestLoginToken)));
    // Access denied, 0x80070005.
    EXPECT_TRUE(HasEventStarting(WaitForEventStarting("token "), "token -2147024891 "));
    EXPECT_TRUE(WaitForLog("Refused pipe request (kind 0, code 64) from user 65534"));
    EXPECT_EQ(StopService(), 0);
}

} // namespace
