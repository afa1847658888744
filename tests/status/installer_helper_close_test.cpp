// The installer helper asking the status program to close
// (tests/support/installer_helper.h): as root, against the scripted
// vantorstat of the user nobody on the test's X server and machine. The
// helper reaches every vantorstat on the machine, other tests' included, so
// these run only where VANTOR_TEST_CLOSES_EVERY_VANTORSTAT is set: ctest
// sets it and runs them while no other test runs.
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/scripted_utility.h"
#include "tests/support/installer_helper.h"
#include "tests/status/desktop_services.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace std::chrono_literals;

class InstallerHelperCloseTest : public ConfTest {
protected:
    void SetUp() override
    {
        if (!std::getenv("VANTOR_TEST_CLOSES_EVERY_VANTORSTAT"))
            GTEST_SKIP() << "it would close every vantorstat of the machine";
        ConfTest::SetUp();
    }

    std::string Folder(const std::string& name)
    {
        const std::string folder = root.Path() + "/" + name;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::all);
        return folder;
    }
    // Waits until the program serves window messages; WM_CLOSE on its
    // hidden window changes nothing.
    bool Serving()
    {
        return Pump([&] { return CallInstallerHelper("PostProcessCloseMessage", exe.c_str(), 0) == 1; }, 30s);
    }

    const std::string program = "vantorstat";
    const std::string exe = "vantorstat.exe";
};

TEST_F(InstallerHelperCloseTest, CloseHidesTheWindowAndTheCommandEndsTheProgram)
{
    TrayHost tray;
    ASSERT_TRUE(tray.Start());
    FakeService service;
    service.Start();
    EXPECT_EQ(CallInstallerHelper("PostProcessCloseMessage", exe.c_str(), 1), 0);
    ScriptedUtility status(Folder("close"), program);
    status.Start({"/show"}, {}, true);
    ASSERT_TRUE(status.WaitForLine("shown StatusFrame"));
    ASSERT_TRUE(Serving());
    ASSERT_TRUE(Pump([&] { return service.ConnectedClients() == 1; }));
    ASSERT_TRUE(status.WaitForLine("hidden StatusFrame"));
    EXPECT_FALSE(status.WaitForExit(100ms).has_value());

    std::string upperCase = exe;
    std::transform(upperCase.begin(), upperCase.end(), upperCase.begin(), ::toupper);
    EXPECT_EQ(CallInstallerHelper("PostProcessCloseMessage", upperCase.c_str(), 1), 1);
    EXPECT_TRUE(service.WaitFor("plain 1"));
    EXPECT_EQ(status.WaitForExit(), std::optional<int>(0));
    EXPECT_EQ(CallInstallerHelper("PostProcessCloseMessage", exe.c_str(), 1), 0);
}

// A stopped program cannot list its windows: the call ends at the
// listing's bound instead of waiting for it.
TEST_F(InstallerHelperCloseTest, AStoppedProgramDoesNotHoldTheCallerUp)
{
    TrayHost tray;
    ASSERT_TRUE(tray.Start());
    FakeService service;
    service.Start();
    ScriptedUtility status(Folder("stopped"), program);
    status.Start({}, {}, true);
    ASSERT_TRUE(Serving());
    ASSERT_EQ(kill(status.GetProcessId(), SIGSTOP), 0);
    EXPECT_EQ(CallInstallerHelper("PostProcessCloseMessage", exe.c_str(), 1), 0);
    kill(status.GetProcessId(), SIGCONT);
}

} // namespace
