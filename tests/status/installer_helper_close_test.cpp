// The installer helper asking the status program to close
// (tests/support/installer_helper.h): as root, against the scripted
// vantorstat of the user nobody on the test's X server and machine.
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/scripted_utility.h"
#include "tests/support/installer_helper.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/status/desktop_services.h"

#include <csignal>
#include <filesystem>

namespace {

using namespace std::chrono_literals;

class InstallerHelperCloseTest : public ConfTest {
protected:
    std::string Folder(const std::string& name)
    {
        const std::string folder = root.Path() + "/" + name;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::all);
        return folder;
    }
    // Waits until the program serves window messages; WM_CLOSE on its
    // hidden window changes nothing.
    static bool Serving()
    {
        return Pump([] { return CallInstallerHelper("PostProcessCloseMessage", "vantorstat.exe", 0) == 1; }, 30s);
    }
};

TEST_F(InstallerHelperCloseTest, CloseHidesTheWindowAndTheCommandEndsTheProgram)
{
    TrayHost tray;
    ASSERT_TRUE(tray.Start());
    FakeService service;
    service.Start();
    EXPECT_EQ(CallInstallerHelper("PostProcessCloseMessage", "vantorstat.exe", 1), 0);
    ScriptedUtility status(Folder("close"), "vantorstat");
    status.Start({"/show"}, {}, true);
    ASSERT_TRUE(status.WaitForLine("shown StatusFrame"));
    ASSERT_TRUE(Serving());
    ASSERT_TRUE(Pump([&] { return service.ConnectedClients() == 1; }));
    ASSERT_TRUE(status.WaitForLine("hidden StatusFrame"));
    EXPECT_FALSE(status.WaitForExit(100ms).has_value());

    EXPECT_EQ(CallInstallerHelper("PostProcessCloseMessage", "VANTORSTAT.EXE", 1), 1);
    EXPECT_TRUE(service.WaitFor("plain 1"));
    EXPECT_EQ(status.WaitForExit(), std::optional<int>(0));
    EXPECT_EQ(CallInstallerHelper("PostProcessCloseMessage", "vantorstat.exe", 1), 0);
}

TEST_F(InstallerHelperCloseTest, AReceiverThatDoesNotAnswerCostsTheTimeOut)
{
    TrayHost tray;
    ASSERT_TRUE(tray.Start());
    FakeService service;
    service.Start();
    ScriptedUtility status(Folder("stopped"), "vantorstat");
    status.Start({}, {}, true);
    ASSERT_TRUE(Serving());
    ASSERT_EQ(kill(status.GetProcessId(), SIGSTOP), 0);
    ScopedEnvironmentVariable timeout("VANTOR_SVCPREP_SEND_TIMEOUT_MS", "300");
    EXPECT_EQ(CallInstallerHelper("PostProcessCloseMessage", "vantorstat.exe", 1), 1);
    kill(status.GetProcessId(), SIGCONT);
}

} // namespace
