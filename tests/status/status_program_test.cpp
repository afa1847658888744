// The status application as it ships (its scripted build, "vantorstat", a
// process of its own on the test's X server and machine, run as nobody
// with and without the administrators' group): start-up, one instance per
// desktop, and the window messages other processes send it.
#include "platform/drives/drive_map.h"
#include "platform/process/process_snapshot.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/state_keys.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/scripted_utility.h"
#include "tests/support/programs.h"
#include "tests/status/desktop_services.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

size_t CountLines(const std::string& text, const std::string& part)
{
    size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

class StatusProgramTest : public ConfTest {
protected:
    std::string Folder(const std::string& name)
    {
        const std::string folder = root.Path() + "/" + name;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::all);
        return folder;
    }
    // The shared log, or what nobody logged into his own.
    std::string SharedLog()
    {
        std::string posix;
        return ToPosixPath(GetDataFilePath(1).ToStdWstring(), posix) ? ReadText(posix) : std::string();
    }
    std::string OwnLog(const std::string& folder)
    {
        std::string text;
        if (std::filesystem::exists(folder + "/home-nobody")) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + "/home-nobody")) {
                if (entry.path().extension() == ".log")
                    text += ReadText(entry.path());
            }
        }
        return text;
    }
    // window_message_sender's exit code, run as user (root: 0).
    int Send(const std::vector<std::string>& arguments, uid_t user = 0)
    {
        std::vector<std::string> all{"vantorstat.exe"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        if (user == 0)
            return RunProgram("../window_message_sender", all).exitCode;
        std::string command = "setpriv --reuid=" + std::to_string(user) + " --regid=" + std::to_string(user) +
                              " --clear-groups " + ProgramPath("../window_message_sender");
        for (const std::string& argument : all)
            command += " " + argument;
        return WEXITSTATUS(std::system((command + " >/dev/null 2>&1").c_str()));
    }
    // Waits until the program serves window messages: its main loop runs.
    bool Serving()
    {
        return Pump([&] { return Send({"command", "7"}) == 0; }, 30s);
    }
    static std::vector<gid_t> Groups(bool administrator)
    {
        const group* sudo = getgrnam("sudo");
        return administrator && sudo ? std::vector<gid_t>{sudo->gr_gid} : std::vector<gid_t>{};
    }
};

TEST_F(StatusProgramTest, WithoutTheBrandingModuleItSaysSoAndEnds)
{
    const std::string folder = Folder("bare");
    const std::string program = root.Path() + "/programs";
    std::filesystem::create_directories(program);
    std::filesystem::copy_file(ProgramPath("vantorstat"), program + "/vantorstat");
    ScriptedUtility status(folder, program + "/vantorstat");
    status.Start({}, {wxID_OK});
    ASSERT_EQ(status.WaitForExit(), std::optional<int>(1));
    EXPECT_EQ(status.Lines(), (std::vector<std::string>{"message Unable to Start vantorstat|oem.dll Not Found"}));
}

TEST_F(StatusProgramTest, RootWithoutASessionLogsOnceAndOpensNothing)
{
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(DWORD(getpid()), &session));
    if (session != 0)
        GTEST_SKIP() << "the test runs in desktop session " << session;
    const std::string folder = Folder("root");
    ScriptedUtility status(folder, "vantorstat");
    status.Start({"/show"});
    ASSERT_TRUE(status.WaitForExit().has_value());
    EXPECT_TRUE(status.Lines().empty());
    const std::string log = SharedLog();
    EXPECT_EQ(CountLines(log, "vantorstat"), 1u) << log;
    EXPECT_EQ(CountLines(log, "No explorer.exe process found in current session... exiting."), 1u) << log;
    // No lock and no socket were made.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    for (const auto& entry : std::filesystem::directory_iterator(runtime))
        EXPECT_EQ(entry.path().filename().string().find("vantorstat"), std::string::npos) << entry.path();
}

TEST_F(StatusProgramTest, ASecondStartShowsTheFirstAndEnds)
{
    // A tray host holds the icon: the first starts hidden.
    TrayHost tray;
    ASSERT_TRUE(tray.Start());
    for (bool administrator : {false, true}) {
        SCOPED_TRACE(administrator ? "administrator" : "ordinary user");
        const std::string folder = Folder(administrator ? "admin" : "user") + "/first";
        std::filesystem::create_directories(folder);
        ScriptedUtility first(folder, "vantorstat");
        // "/show" as the second argument is no "/show".
        first.Start({"/hidden", "/show"}, {}, true, Groups(administrator));
        ASSERT_TRUE(Serving());
        EXPECT_TRUE(first.Lines().empty());

        // The same desktop and runtime folder as the first.
        ScriptedUtility second(folder, "vantorstat");
        second.Start({}, {}, true, Groups(administrator));
        EXPECT_EQ(second.WaitForExit(), std::optional<int>(0));
        ASSERT_TRUE(first.WaitForLine("shown StatusFrame"));
        EXPECT_TRUE(Pump([] { return MapState(FindWindowByName("t1040[t1001|1.0.0.1]")) == "IsViewable"; }));
        EXPECT_EQ(CountLines(OwnLog(folder) + SharedLog(), "Status is already running."), 1u);
        first.Kill();
    }
}

// The autostart form on a desktop without a tray host: the window is all
// there is to see, and the log says why it shows and how to open it again.
TEST_F(StatusProgramTest, WithoutATrayHostTheWindowShowsAtStartAndTheLogSaysWhy)
{
    for (bool administrator : {false, true}) {
        SCOPED_TRACE(administrator ? "administrator" : "ordinary user");
        const std::string folder = Folder(administrator ? "admin-no-tray" : "user-no-tray");
        ScriptedUtility status(folder, "vantorstat");
        status.Start({}, {}, true, Groups(administrator));
        EXPECT_TRUE(status.WaitForLine("shown StatusFrame"));
        EXPECT_TRUE(Pump([&] { return CountLines(OwnLog(folder) + SharedLog(), "No notification area") == 1; }))
            << OwnLog(folder) + SharedLog();
        status.Kill();
    }
}

TEST_F(StatusProgramTest, ShowArgumentShowsTheWindowAtStart)
{
    const std::string folder = Folder("show");
    ScriptedUtility status(folder, "vantorstat");
    status.Start({"/show"}, {}, true);
    EXPECT_TRUE(status.WaitForLine("shown StatusFrame"));
}

TEST_F(StatusProgramTest, ProxySettingsAreAskedForOnlyWhenTheStateSaysSo)
{
    for (bool grab : {false, true}) {
        SCOPED_TRACE(grab ? "grab" : "no grab");
        FakeService service;
        service.Start();
        SetState(L"grabuserieproxysettings", grab ? 1 : 0);
        ScriptedUtility status(Folder(grab ? "grab" : "nograb"), "vantorstat");
        status.Start({}, {}, true);
        ASSERT_TRUE(Serving());
        // A message queued while the pipe is not open is dropped.
        ASSERT_TRUE(Pump([&] { return service.ConnectedClients() == 1; }));
        // Code 16 queues the stop behind anything start-up queued.
        EXPECT_EQ(Send({"command", "16"}), 0);
        EXPECT_TRUE(service.WaitFor("plain 1"));
        EXPECT_EQ(status.WaitForExit(), std::optional<int>(0));
        const std::vector<std::string> received = service.Received();
        EXPECT_EQ(std::count(received.begin(), received.end(), "plain 89"), grab ? 1 : 0);
    }
}

TEST_F(StatusProgramTest, WindowMessagesFromOtherProcesses)
{
    TrayHost tray;
    ASSERT_TRUE(tray.Start());
    const struct {
        const char* name;
        uid_t closer;
    } cases[] = {{"closed by root", 0}, {"closed by its own user", 65534}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService service;
        service.Start();
        const std::string folder = Folder(std::string("messages-") + std::to_string(c.closer));
        ScriptedUtility status(folder, "vantorstat");
        status.Start({}, {}, true);
        ASSERT_TRUE(Serving());
        ASSERT_TRUE(Pump([&] { return DockedIcons(tray.Window()) == 1 && service.ConnectedClients() == 1; }));
        // Another code, or another window's handle: nothing.
        EXPECT_EQ(Send({"command", "16", "elsewhere"}), 0);
        EXPECT_EQ(Send({"command", "25"}), 0);
        // Show, then WM_CLOSE hides it; the tray icon stays.
        EXPECT_EQ(Send({"command", "24"}), 0);
        ASSERT_TRUE(status.WaitForLine("shown StatusFrame"));
        EXPECT_EQ(Send({"close"}), 0);
        ASSERT_TRUE(status.WaitForLine("hidden StatusFrame"));
        EXPECT_EQ(DockedIcons(tray.Window()), 1u);
        // Another user reaches nothing.
        EXPECT_EQ(Send({"command", "16"}, 1), 1);
        EXPECT_EQ(service.Received(), std::vector<std::string>());
        // Close: the service stops the backup, the program ends.
        EXPECT_EQ(Send({"command", "16"}, c.closer), 0);
        EXPECT_TRUE(service.WaitFor("plain 1"));
        EXPECT_EQ(status.WaitForExit(), std::optional<int>(0));
    }
}

} // namespace
