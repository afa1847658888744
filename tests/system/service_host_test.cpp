// The service host as a child process: console mode and the service
// manager's notify protocol from start to a clean stop, the moves left for
// its start, the table of command-line modes with their exit codes, and
// who may write the keys the service shares with the desktop programs.
#include "net/login/login_access.h"
#include "platform/registry/reg_key.h"
#include "platform/system/pending_operations.h"
#include "runtime/folders/data_files.h"
#include "runtime/pipe/pipe_client_administrator.h"
#include "service/filter/filter_device.h"
#include "tests/support/as_nobody.h"
#include "tests/system/service_fixture.h"

#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

// Lines of the log in the order of the texts; false when one is missing or
// out of order.
bool InOrder(const std::string& log, const std::vector<std::string>& texts)
{
    size_t at = 0;
    for (const std::string& text : texts) {
        at = log.find(text, at);
        if (at == std::string::npos)
            return false;
    }
    return true;
}

TEST_F(ServiceTest, ConsoleModeStartsAnswersOnItsPipeAndStopsCleanly)
{
    StartService();
    const std::unique_ptr<ServiceClient> client = Connect();
    ASSERT_TRUE(client);
    EXPECT_EQ(StopService(SIGINT), 0);
    // The pipe went down with the service, after the network monitor's
    // first state at most.
    std::unique_ptr<PipeMessageBase> message = client->Read();
    if (message && message->kind == PipeMessageKind::Plain &&
        static_cast<PipeMessage&>(*message).code == PipeMessageCode::NetworkState)
        message = client->Read();
    EXPECT_FALSE(message);
    EXPECT_TRUE(InOrder(Log(), {"vantor service is starting... (version 1.0.0.1)", "Client operating system is ",
                                "Using temp location: ", "Service is stopping..."}));
}

TEST_F(ServiceTest, ASecondServiceOnTheSameMachineFolderExits1AndTheFirstRunsOn)
{
    StartService();
    const std::unique_ptr<ServiceClient> client = Connect();
    ASSERT_TRUE(client);
    int secondErrors = -1;
    const pid_t second = StartProgram("vantorbackup", {"/d"}, &secondErrors);
    ASSERT_GT(second, 0);
    const ProgramResult result = WaitProgram(second, secondErrors);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(Log().find("Another service runs on the machine folder"), std::string::npos);
    EXPECT_EQ(Log().find("Failed to create named pipe"), std::string::npos);
    // The first one still answers and stops as ever.
    EXPECT_TRUE(Connect());
    EXPECT_EQ(StopService(SIGINT), 0);
}

TEST_F(ServiceTest, EveryUserReachesThePipeWhateverMadeTheRunFolderFirst)
{
    // The change-tracking daemon started first on a fresh machine, under a
    // narrow umask, makes the folder the service's socket goes into.
    int daemonErrors = -1;
    const mode_t previous = umask(077);
    const pid_t daemon = StartProgram("vantorfilter", {}, &daemonErrors);
    umask(previous);
    ASSERT_GT(daemon, 0);
    for (int waited = 0; waited < 6000 && !CanOpenFilterDevice(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(CanOpenFilterDevice());
    kill(daemon, SIGTERM);
    WaitProgram(daemon, daemonErrors);
    struct stat info {};
    ASSERT_EQ(stat(root.Posix("run").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    // A root-owned folder that an earlier program left closed is put right.
    ASSERT_EQ(chmod(root.Posix("run").c_str(), 0700), 0);
    StartService();
    EXPECT_TRUE(Connect(kNobody, kNoGroup));
    ASSERT_EQ(stat(root.Posix("run").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(StopService(), 0);
}

TEST_F(ServiceTest, TheServiceSpeaksTheNotifyProtocolAndStopsOnTerminate)
{
    const std::string socketPath = root.Posix("notify.sock");
    const int notifications = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(notifications, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(notifications, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    {
        const ScopedEnvironmentVariable notifySocket("NOTIFY_SOCKET", socketPath);
        StartService({});
    }
    // Each datagram is one notification.
    const auto next = [notifications] {
        pollfd wait{notifications, POLLIN, 0};
        if (poll(&wait, 1, 60000) != 1)
            return std::string();
        char text[4096];
        const ssize_t length = recv(notifications, text, sizeof text, 0);
        return length > 0 ? std::string(text, size_t(length)) : std::string();
    };
    std::string seen;
    while (seen.find("READY=1") == std::string::npos) {
        const std::string notification = next();
        ASSERT_FALSE(notification.empty()) << seen;
        seen += notification + "|";
    }
    EXPECT_NE(seen.find("READY=1\nSTATUS=Running"), std::string::npos);
    ASSERT_TRUE(Connect());

    kill(service, SIGTERM);
    std::string stopping;
    while (stopping.find("STATUS=Stopped") == std::string::npos) {
        const std::string notification = next();
        ASSERT_FALSE(notification.empty()) << stopping;
        stopping += notification + "|";
    }
    EXPECT_EQ(stopping, "STOPPING=1\nSTATUS=Stopping|STOPPING=1\nSTATUS=Stopped|");
    EXPECT_EQ(StopService(0), 0);
    EXPECT_TRUE(InOrder(Log(), {"vantor service is starting...", "Service is stopping..."}));
    close(notifications);
}

TEST_F(ServiceTest, MovesLeftForTheNextStartAreMadeWhenTheServiceStarts)
{
    root.WriteFile("srv/live.conf", "old");
    root.WriteFile("srv/restored.conf", "new");
    ASSERT_TRUE(SchedulePendingMove(L"C:\\srv\\restored.conf", L"C:\\srv\\live.conf"));
    StartService();
    ASSERT_TRUE(Connect());
    EXPECT_EQ(root.ReadFile("srv/live.conf"), "new");
    EXPECT_FALSE(std::filesystem::exists(root.Posix("srv/restored.conf")));
    EXPECT_FALSE(std::filesystem::exists(root.Posix("var/lib/windows/PendingOperations")));
    EXPECT_EQ(StopService(), 0);
}

struct ModeCase {
    std::vector<std::string> arguments;
    int exitCode;
};

TEST_F(ServiceTest, CommandLineModesGiveTheirExitCodes)
{
    StartService();
    ASSERT_TRUE(Connect());
    const ModeCase cases[] = {
        {{"/TESTBANDWIDTH"}, 0}, // the test itself fails (no server): it was handed over
        {{"/Backup", "/NoStatus"}, 0},
        {{"/backup"}, 0},
        {{"/cancel"}, 0},
        {{"/setproxyauth", "secret"}, 0},
        {{"/setproxyauth"}, 1},
        {{"/restore", "C:\\a.txt", "0"}, 1},
        {{"/restore", "C:\\a.txt", "0", "C:\\b.txt"}, 2}, // no manifest yet
        {{"/restore", "C:\\a.txt", "soon", "C:\\b.txt"}, 1},
        {{"/extractkey"}, 1},
        {{"/wts", "1", "2"}, 1},
        {{"/wts", "1", "3", "4"}, 2}, // no shared value behind descriptor 3
        {{"/userdisplayname", "Ann Example"}, 0},
        {{"/nosuchmode"}, 255},
    };
    for (const ModeCase& mode : cases) {
        SCOPED_TRACE(mode.arguments.front());
        const ProgramResult result = RunProgram("vantorbackup", mode.arguments);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, mode.exitCode) << result.errorOutput;
    }
    // The run that "/backup" started has ended, stopped by "/cancel" or
    // over before it (no change-tracking daemon here).
    EXPECT_TRUE(WaitForLog("Finished backup with code: "));
    EXPECT_NE(Log().find("A password given on the command line can be seen by other users"), std::string::npos);
    EXPECT_EQ(StopService(), 0);
}

// The modes an administrator uses run as that user, who may not write the
// service's own log: they log to the user's own and still do their work.
TEST_F(ServiceTest, ModesRunByAnotherUserThanRootWork)
{
    StartService();
    ASSERT_TRUE(Connect());
    const struct group* administrators = getgrnam(GetAdministratorsGroupName().utf8_str());
    ASSERT_NE(administrators, nullptr);
    const gid_t group = administrators->gr_gid;
    const std::string program = CopyProgramsForAnotherUser(root.Posix("programs"), ServiceHostFiles) + "/vantorbackup";
    for (const char* mode : {"/backup", "/cancel"}) {
        SCOPED_TRACE(mode);
        const pid_t child = fork();
        if (child == 0) {
            if (setgroups(1, &group) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0)
                _exit(100);
            execl(program.c_str(), program.c_str(), mode, nullptr);
            _exit(101);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_TRUE(WaitForLog("User 65534 asked to stop the backup."));
    EXPECT_EQ(StopService(), 0);
}

// The options and schedule pages write the keys "options" and "scheduling":
// after the service's start an administrator who is not root may, an
// ordinary user may not; and who is an administrator stays root's word,
// whatever an administrator writes as "admingroup".
TEST_F(ServiceTest, AdministratorsWriteTheOptionsAndScheduleButNeverNameTheAdministrators)
{
    StartService();
    const std::unique_ptr<ServiceClient> watcher = Connect();
    ASSERT_TRUE(watcher);
    const struct group* administrators = getgrnam(GetAdministratorsGroupName().utf8_str());
    ASSERT_NE(administrators, nullptr);
    const struct group* nobodysOwn = getgrgid(kNoGroup);
    ASSERT_NE(nobodysOwn, nullptr);
    const wxString ownGroup = wxString::FromUTF8(nobodysOwn->gr_name);
    const wxString options = GetSettingsRegistryPath() + L"\\options";
    const wxString scheduling = GetSettingsRegistryPath() + L"\\scheduling";

    struct Writer {
        const char* who;
        std::vector<gid_t> groups;
        bool writes;
    };
    for (const Writer& writer : {Writer{"administrator", {administrators->gr_gid}, true}, Writer{"user", {}, false}}) {
        SCOPED_TRACE(writer.who);
        AsNobody(writer.groups, [&] {
            wxRegKey optionsKey(options);
            wxRegKey schedulingKey(scheduling);
            EXPECT_EQ(optionsKey.SetValue(L"suspend", 1L), writer.writes);
            EXPECT_EQ(schedulingKey.SetValue(L"automatic", 0L), writer.writes);
            EXPECT_EQ(optionsKey.SetValue(L"admingroup", ownGroup), writer.writes);
            if (!writer.writes) {
                EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
            }
            // Everyone reads what the pages show.
            long automatic = -1;
            EXPECT_TRUE(schedulingKey.QueryValue(L"automatic", &automatic));
            EXPECT_EQ(automatic, 0);
        });
    }

    // nobody, in its own group, which the administrator named.
    const std::unique_ptr<ServiceClient> client = Connect(kNobody, kNoGroup, {kNoGroup});
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->Send(PipeMessage(PipeMessageCode::RequestLoginToken)));
    std::unique_ptr<PipeMessageBase> answer;
    for (int events = 0; events < 50 && (answer = client->Read()); ++events) {
        if (answer->kind == PipeMessageKind::LoginTokenResult)
            break;
    }
    ASSERT_TRUE(answer && answer->kind == PipeMessageKind::LoginTokenResult);
    EXPECT_EQ(static_cast<LoginTokenResultPipeMessage&>(*answer).result, LoginAccessDenied);
    EXPECT_TRUE(WaitForLog("only an administrator may make it"));
    EXPECT_EQ(StopService(), 0);
}

TEST_F(ServiceTest, ModesThatSendFailWithoutAService)
{
    // Nothing listens: the message is not handed over within the 5 s.
    const ProgramResult result = RunProgram("vantorbackup", {"/backup"});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 1);
}

TEST_F(ServiceTest, ExtractKeyFromANonAdministratorGives2AndSendsNothing)
{
    StartService();
    const std::unique_ptr<ServiceClient> watcher = Connect();
    ASSERT_TRUE(watcher);
    // nobody may write the log, so that the mode gets as far as its check.
    root.WriteFile("var/lib/vantor/vantor.log", "");
    chmod(root.Posix("var/lib/vantor").c_str(), 0777);
    chmod(root.Posix("var/lib/vantor/vantor.log").c_str(), 0666);
    chmod(root.Posix("tmp").c_str(), 0777);
    const std::string target = root.Posix("tmp/key.out");
    const std::string programs =
        CopyProgramsForAnotherUser(root.Posix("programs"), ServiceHostFiles);
    const ProgramResult result = RunProgram(
        "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", programs + "/vantorbackup",
                             "/extractkey", "C:\\tmp\\key.out"});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 2) << result.errorOutput;
    EXPECT_NE(Log().find("Attempt from non-admin to extract user key."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(StopService(), 0);
}

TEST_F(ServiceTest, WithoutTheBrandingModuleAModeGives2)
{
    // The host and the library alone, in a folder only root may write.
    const std::string folder = root.Posix("unbranded");
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0755);
    for (const char* name : {"vantorbackup", "libbackup.so"})
        std::filesystem::copy_file(ProgramPath(name), folder + "/" + name);
    const ProgramResult result = RunProgram(folder + "/vantorbackup", {"/backup"});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.errorOutput.find("Unable to Start vantorbackup: oem.dll Not Found"), std::string::npos)
        << result.errorOutput;
}

} // namespace
