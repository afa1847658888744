// Start-up of the utility as it ships against the real service: the host
// program of the build in console mode on the test's machine, with the
// reference server as the backup servers. A configured client logs in
// through the service and reaches its main window; an unconfigured one
// runs the wizard for an administrator and tells an ordinary user, who may
// not write the shared log, that only an administrator may set it up; an
// administrator who is not root logs in automatically.
#include "client/settings/cache_accessors.h"
#include "client/settings/option_accessors.h"
#include "runtime/pipe/pipe_client_administrator.h"
#include "runtime/settings/state_keys.h"
#include "tests/conf/support/real_service_fixture.h"
#include "tests/conf/support/scripted_utility.h"

#include <csignal>
#include <filesystem>
#include <grp.h>
#include <sys/stat.h>

namespace {

class ServiceStartupTest : public RealServiceTest {
protected:
    std::string Folder(const std::string& name)
    {
        const std::string folder = root.Path() + "/" + name;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::all);
        return folder;
    }
};

TEST_F(ServiceStartupTest, AConfiguredClientLogsInThroughTheServiceAndOpensItsMainWindow)
{
    SetConfigured();
    SetUsername(L"ann");
    SetPassword(L"secret");
    SetEncryptionType(0);
    SetAutoLogin(true);
    StartService();

    ScriptedUtility utility(Folder("configured"));
    utility.Start({});
    ASSERT_TRUE(utility.WaitForLine("shown SplashScreen"));
    ASSERT_TRUE(utility.WaitForLine("shown MainFrame")) << ::testing::PrintToString(utility.Lines());
    // The log-in went through the service to the servers, and no prompt
    // came up on the way.
    EXPECT_GE(server->Count("REQUEST"), 1);
    EXPECT_EQ(utility.Lines(), (std::vector<std::string>{"shown SplashScreen", "shown MainFrame"}));
    utility.Kill();
    // The account's quota 1000 and use 10 come in KiB.
    EXPECT_EQ(GetQuota(), 1000 * 1024);
    EXPECT_EQ(GetQuotaUsed(), 10 * 1024);
}

// The account's name and password are protected values only root reads:
// an administrator who is not root still logs in automatically, through the
// account the service stores, and no secret is read on the way.
TEST_F(ServiceStartupTest, AnAdministratorWhoIsNotRootLogsInAutomatically)
{
    SetConfigured();
    SetUsername(L"ann");
    SetPassword(L"secret");
    SetEncryptionType(0);
    SetAutoLogin(true);
    StartService();
    const struct group* administrators = getgrnam(GetAdministratorsGroupName().utf8_str());
    ASSERT_NE(administrators, nullptr);
    const int requests = server->Count("REQUEST");

    ScriptedUtility administrator(Folder("administrator"));
    administrator.Start({}, {}, true, {administrators->gr_gid});
    ASSERT_TRUE(administrator.WaitForLine("shown MainFrame")) << ::testing::PrintToString(administrator.Lines());
    EXPECT_EQ(administrator.Lines(), (std::vector<std::string>{"shown SplashScreen", "shown MainFrame"}));
    EXPECT_GT(server->Count("REQUEST"), requests);
    administrator.Kill();
    for (const char* log : {"var/lib/vantor/vantor.log", "user/home-nobody/.local/share/vantor/vantor.log"})
        EXPECT_EQ(root.ReadFile(log).find("built-in secrets"), std::string::npos) << log;
}

TEST_F(ServiceStartupTest, AnUnconfiguredClientRunsTheWizardOrTellsAnOrdinaryUser)
{
    StartService();
    ScriptedUtility administrator(Folder("administrator"));
    administrator.Start({}, {wxID_CANCEL});
    ASSERT_TRUE(administrator.WaitForExit().has_value());
    EXPECT_EQ(administrator.Lines(), (std::vector<std::string>{"wizard t1201[t1001]"}));

    const std::string sharedLog = root.ReadFile("var/lib/vantor/vantor.log");
    ScriptedUtility user(Folder("user"));
    user.Start({}, {wxID_OK}, true);
    ASSERT_TRUE(user.WaitForExit().has_value());
    EXPECT_EQ(user.Lines(), (std::vector<std::string>{"message t1640[t1001]|t1639[t1002]"}));
    EXPECT_FALSE(GetConfigured());
    // The service's log is root's: the user's utility logs into its own.
    EXPECT_NE(root.ReadFile("user/home-nobody/.local/share/vantor/vantor.log")
                  .find("scripted_vantorconf: Error: Unable to open logfile C:\\var\\lib\\vantor\\vantor.log: 5"),
              std::string::npos);
    EXPECT_EQ(root.ReadFile("var/lib/vantor/vantor.log").find("scripted_vantorconf", sharedLog.size()),
              std::string::npos);
}

TEST_F(ServiceStartupTest, AnOrdinaryUserOnAConfiguredMainJobMachineReachesTheMainWindow)
{
    SetConfigured();
    SetUsername(L"ann");
    SetPassword(L"secret");
    SetEncryptionType(0);
    SetAutoLogin(true);
    // As the main job starts them: the change-tracking daemon first, then
    // the service, whose start closes its folders and keys to all but root
    // and the administrators.
    int daemonErrors = -1;
    const pid_t daemon = StartProgram(ProgramPath("../vantorfilter"), {}, &daemonErrors);
    ASSERT_GT(daemon, 0);
    // The daemon serves its device before the service starts, as after the
    // main job's first run.
    ASSERT_TRUE(Pump([&] { return std::filesystem::exists(root.Posix("run/devices/vantorfilter")); }));
    StartService();

    // The account's name is a protected value only the service reads: the
    // user types it with the password, which the service checks.
    ScriptedUtility user(Folder("user"));
    user.Start({}, {wxID_OK}, true, {}, "ann|secret");
    EXPECT_TRUE(user.WaitForLine("shown MainFrame")) << ::testing::PrintToString(user.Lines());
    EXPECT_EQ(user.Lines(), (std::vector<std::string>{"shown SplashScreen", "dialog LoginDialog|t1375[t1002]",
                                                      "shown MainFrame"}));
    user.Kill();
    kill(daemon, SIGTERM);
    WaitProgram(daemon, daemonErrors);
}

} // namespace
