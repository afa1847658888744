// Start-up of the utility as it ships (its scripted build, a process of its
// own on the test's X server and machine): wizard or splash screen, the
// command-line switches, the single instance, and the user who is not an
// administrator.
#include "client/settings/option_accessors.h"
#include "platform/registry/reg_key.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/scripted_utility.h"

#include <filesystem>

namespace {

using namespace std::chrono_literals;

const wchar_t RunKey[] = L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class StartupTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        wxRegKey run(RunKey);
        ASSERT_TRUE(run.Create());
        ASSERT_TRUE(run.SetValue(L"vantorconf", L"vantorconf /firstboot"));
    }
    bool RunValueExists() { return wxRegKey(RunKey).HasValue(L"vantorconf"); }
    std::string Folder(const std::string& name)
    {
        const std::string folder = root.Path() + "/" + name;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::all);
        return folder;
    }
};

TEST_F(StartupTest, UnconfiguredClientRunsTheWizardForAnAdministrator)
{
    ScriptedUtility utility(Folder("first"));
    // "/FIRSTBOOT" is not the switch: start-up goes on as without it.
    utility.Start({"/FIRSTBOOT"}, {wxID_CANCEL});
    ASSERT_TRUE(utility.WaitForExit().has_value());
    EXPECT_EQ(utility.Lines(), (std::vector<std::string>{"wizard t1201[t1001]"}));
    EXPECT_TRUE(RunValueExists());
}

TEST_F(StartupTest, UnconfiguredClientTellsAnOrdinaryUserAndChangesNothing)
{
    ScriptedUtility utility(Folder("nobody"));
    utility.Start({}, {wxID_OK}, true);
    ASSERT_TRUE(utility.WaitForExit().has_value());
    EXPECT_EQ(utility.Lines(), (std::vector<std::string>{"message t1640[t1001]|t1639[t1002]"}));
    EXPECT_FALSE(GetConfigured());
    EXPECT_FALSE(std::filesystem::exists(root.Posix("etc\\vantor\\conf.dat")));

    // "/firstboot" for an ordinary user: exit at once, the Run value stays.
    utility.Start({"/firstboot"}, {}, true);
    ASSERT_TRUE(utility.WaitForExit().has_value());
    EXPECT_TRUE(utility.Lines().empty());
    EXPECT_TRUE(RunValueExists());
}

TEST_F(StartupTest, FirstBootOnAConfiguredClientDeletesTheRunValueAndEnds)
{
    SetConfigured();
    ScriptedUtility utility(Folder("first"));
    utility.Start({"/firstboot"});
    ASSERT_TRUE(utility.WaitForExit().has_value());
    EXPECT_TRUE(utility.Lines().empty());
    EXPECT_FALSE(RunValueExists());
}

TEST_F(StartupTest, SecondStartWithRestoreRaisesTheFirstOnItsLastPage)
{
    SetConfigured();
    // No service runs: an automatic log-in goes on to the main window.
    SetUsername("ann");
    SetAutoLogin(true);
    ScriptedUtility first(Folder("first"));
    first.Start({});
    ASSERT_TRUE(first.WaitForLine("shown SplashScreen"));
    ASSERT_TRUE(first.WaitForLine("shown MainFrame"));

    ScriptedUtility second(Folder("second"));
    second.Start({"/ReStOrE"});
    EXPECT_TRUE(second.WaitForExit().has_value());
    EXPECT_TRUE(second.Lines().empty());
    // No restore page on this machine: the closest, the history page (4).
    EXPECT_TRUE(first.WaitForLine("page 4"));
}

// The status window's Restore button starts the utility with "/restore".
TEST_F(StartupTest, AStartWithRestoreOpensOnItsLastPage)
{
    SetConfigured();
    SetUsername("ann");
    SetAutoLogin(true);
    ScriptedUtility utility(Folder("restore"));
    utility.Start({"/restore"});
    ASSERT_TRUE(utility.WaitForLine("shown MainFrame"));
    // No restore page on this machine: the closest, the history page (4).
    EXPECT_TRUE(utility.WaitForLine("page 4"));
}

} // namespace
