// The session idle reporter: the newest tick kept across the wrap; a display
// that does not open is waited for, a second at a time, never spun on; and
// the real "/wts" program started as nobody under a display of the test's
// own writes the display's input tick and ends when its service ends.
#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/process/session_program.h"
#include "platform/process/shared_value.h"
#include "platform/system/tick_count.h"
#include "service/idle/session_idle_monitor.h"
#include "service/idle/session_idle_reporter.h"
#include "tests/support/programs.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr DWORD kNobody = 65534;

struct TickCase {
    std::uint32_t stored;
    std::uint32_t tick;
    std::uint32_t now;
    std::uint32_t expected;
};

TEST(SessionIdleReporterTest, TheNewestTickIsKeptAcrossTheWrap)
{
    const TickCase cases[] = {
        {0, 100, 200, 100},                   // nothing stored yet
        {150, 100, 200, 150},                 // older input is not stored
        {100, 150, 200, 150},                 // newer input is
        {0xFFFFFF00u, 0x10, 0x20, 0x10},      // newer although smaller: the tick wrapped
        {0x10, 0xFFFFFF00u, 0x20, 0x10},      // older although larger
    };
    for (const TickCase& tick : cases) {
        std::atomic<std::uint32_t> shared(tick.stored);
        StoreNewerTick(shared, tick.tick, tick.now);
        EXPECT_EQ(shared.load(), tick.expected) << tick.stored << " " << tick.tick;
    }
}

class DisplayWaitTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (const char* display = std::getenv("DISPLAY"))
            savedDisplay = display;
        unsetenv("DISPLAY");
        SetTickCount64Source([this] { return tick; });
    }
    void TearDown() override
    {
        SetTickCount64Source(nullptr);
        if (!savedDisplay.empty())
            setenv("DISPLAY", savedDisplay.c_str(), 1);
    }

    std::string savedDisplay;
    ULONGLONG tick = 5000000;
};

TEST_F(DisplayWaitTest, ADisplayThatDoesNotOpenIsTriedOnceASecondForThirtySeconds)
{
    const std::unique_ptr<SharedValue> shared = SharedValue::Create();
    ASSERT_TRUE(shared);
    std::vector<DWORD> waits;
    SessionIdleReporter reporter(1, dup(shared->Descriptor()), -1, [&](DWORD milliseconds) {
        waits.push_back(milliseconds);
        tick += milliseconds;
        return false;
    });
    EXPECT_EQ(reporter.Run(), 2);
    EXPECT_EQ(waits, std::vector<DWORD>(30, 1000));
    EXPECT_EQ(shared->Value().load(), 0u);
}

TEST_F(DisplayWaitTest, TheReporterEndsWith0WhenTheServiceEndsAnd2WithoutTheSharedValue)
{
    const std::unique_ptr<SharedValue> shared = SharedValue::Create();
    ASSERT_TRUE(shared);
    int waits = 0;
    SessionIdleReporter ending(1, dup(shared->Descriptor()), -1, [&](DWORD) { return ++waits == 3; });
    EXPECT_EQ(ending.Run(), 0);
    EXPECT_EQ(waits, 3);

    // A plain file is no shared value, and neither is a descriptor that is none.
    int plain[2];
    ASSERT_EQ(pipe2(plain, O_CLOEXEC), 0);
    close(plain[1]);
    const auto never = [](DWORD) -> bool { ADD_FAILURE() << "waited"; return true; };
    EXPECT_EQ(SessionIdleReporter(1, plain[0], -1, never).Run(), 2);
    EXPECT_EQ(SessionIdleReporter(1, -1, -1, never).Run(), 2);
    EXPECT_EQ(SessionIdleReporter(1, 1ll << 40, -1, never).Run(), 2);
}

// A virtual display of the test's own, on the first free number.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        server = fork();
        if (server == 0) {
            close(ready[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDERR_FILENO);
            dup2(quiet, STDOUT_FILENO);
            const std::string descriptor = std::to_string(ready[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", descriptor.c_str(), "-nolisten", "tcp", "-screen", "0",
                  "320x240x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        // The server writes its number once it accepts clients, or ends.
        char digit;
        std::string number;
        while (read(ready[0], &digit, 1) == 1 && digit != '\n')
            number += digit;
        close(ready[0]);
        if (!number.empty())
            name = ":" + number;
    }
    ~VirtualDisplay()
    {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }

    std::string name; // empty when the server did not start
    pid_t server = -1;
};

// Processes the test started, ended and reaped however it ends.
struct Ended {
    ~Ended()
    {
        for (const pid_t process : processes) {
            if (process > 0 && kill(process, SIGKILL) == 0)
                waitpid(process, nullptr, 0);
        }
    }
    std::vector<pid_t> processes;
};

// Waits for condition, asking every 20 ms for at most 60 s.
template <typename Condition>
bool Eventually(Condition condition)
{
    for (int i = 0; i < 3000; ++i) {
        if (condition())
            return true;
        usleep(20000);
    }
    return false;
}

std::string StatusLine(pid_t process, const std::string& key)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return line;
    }
    return {};
}

TEST(SessionReporterProgramTest, AsNobodyItWritesTheDisplaysInputTickAndEndsWithItsService)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    // The reporter leaves its service's process tree at its start; the test
    // takes it in, to see it end.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const VirtualDisplay display;
    ASSERT_FALSE(display.name.empty());
    const std::unique_ptr<SharedValue> shared = SharedValue::Create();
    ASSERT_TRUE(shared);
    // nobody runs a copy: the build folder may be closed to other users.
    char folder[] = "/tmp/vantor-programs-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::unique_ptr<char, void (*)(char*)> removed(folder, [](char* path) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    });
    std::wstring program;
    ASSERT_TRUE(FromPosixPath(
        CopyProgramsForAnotherUser(folder, ServiceHostFiles) + "/vantorbackup", program));

    // The service: a process that starts the reporter and waits to be ended.
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    Ended ended;
    const pid_t service = fork();
    if (service == 0) {
        DWORD processId = 0;
        const int process = OpenOwnProcessDescriptor();
        const bool started = process >= 0 && StartSessionIdleReporter(program, kNobody, display.name,
                                                                      shared->Descriptor(), process, processId);
        const int result = started ? int(processId) : -int(GetLastError());
        (void)!write(report[1], &result, sizeof result);
        pause();
        _exit(0);
    }
    ended.processes.push_back(service);
    close(report[1]);
    int reporter = 0;
    ASSERT_EQ(read(report[0], &reporter, sizeof reporter), ssize_t(sizeof reporter));
    close(report[0]);
    ASSERT_GT(reporter, 0) << "error " << -reporter;
    ended.processes.push_back(reporter);
    EXPECT_EQ(StatusLine(reporter, "Uid:"), "Uid:\t65534\t65534\t65534\t65534");
    EXPECT_EQ(StatusLine(reporter, "Gid:"), "Gid:\t65534\t65534\t65534\t65534");
    // Nothing of the service's environment or output reaches it.
    std::ifstream environment("/proc/" + std::to_string(reporter) + "/environ");
    std::vector<std::string> variables;
    for (std::string variable; std::getline(environment, variable, '\0');)
        variables.push_back(variable.substr(0, variable.find('=')));
    std::sort(variables.begin(), variables.end());
    EXPECT_EQ(variables, (std::vector<std::string>{"DISPLAY", "HOME", "LOGNAME", "USER"}));
    for (const int standard : {0, 1, 2}) {
        const std::string link = "/proc/" + std::to_string(reporter) + "/fd/" + std::to_string(standard);
        EXPECT_EQ(std::filesystem::read_symlink(link), "/dev/null") << standard;
    }

    // The display's last input so far is its start.
    int status = 0;
    const auto running = [&] { return waitpid(reporter, &status, WNOHANG) == 0; };
    ASSERT_TRUE(Eventually([&] { return shared->Value().load() != 0 || !running(); }));
    ASSERT_NE(shared->Value().load(), 0u) << "the reporter ended with status " << status;
    const std::uint32_t before = GetTickCount();
    ASSERT_LT(std::int32_t(shared->Value().load() - before), 0);

    // Resetting the screen saver counts as input.
    Display* connection = XOpenDisplay(display.name.c_str());
    ASSERT_TRUE(connection);
    XResetScreenSaver(connection);
    XSync(connection, False);
    XCloseDisplay(connection);
    EXPECT_TRUE(Eventually([&] { return std::int32_t(shared->Value().load() - before) >= 0; }));

    kill(service, SIGKILL);
    ASSERT_EQ(waitpid(service, nullptr, 0), service);
    ended.processes.front() = -1;
    ASSERT_TRUE(Eventually([&] { return !running(); }));
    ended.processes.back() = -1;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
