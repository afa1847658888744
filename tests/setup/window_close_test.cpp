// The installer helper's close of programs' windows against programs that
// list windows and answer none (tests/programs/unanswered_windows.cpp):
// each process is given up on within one bound for all its windows, and the
// whole call within its ceiling.
#include "platform/desktop/window_messages.h"
#include "setup/window_close.h"
#include "tests/support/installer_helper.h"
#include "tests/support/programs.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class WindowCloseTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "window-close-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        ASSERT_EQ(chmod(pattern.c_str(), 0700), 0);
        runtime = pattern;
        // The programs started inherit it: their sockets are this test's
        // alone.
        runtimeVariable = std::make_unique<ScopedEnvironmentVariable>("XDG_RUNTIME_DIR", runtime);
    }

    void TearDown() override
    {
        for (pid_t process : started) {
            kill(process, SIGKILL);
            waitpid(process, nullptr, 0);
        }
        std::filesystem::remove_all(runtime);
    }

    static BOOL CountWindow(HWND, LPARAM parameter)
    {
        ++*reinterpret_cast<size_t*>(parameter);
        return TRUE;
    }

    static size_t WindowCount(DWORD processId)
    {
        size_t count = 0;
        EnumThreadWindows(processId, CountWindow, LPARAM(&count));
        return count;
    }

    // The program listing windows windows, once it lists them. Each on a
    // desktop of its own: copies of one program on one desktop would share
    // one socket, and all but the last would be out of reach.
    DWORD Start(size_t windows, const std::string& program = "unanswered_windows")
    {
        const ScopedEnvironmentVariable display("DISPLAY", ":" + std::to_string(started.size()));
        const pid_t process = StartProgram(program, {std::to_string(windows)});
        EXPECT_GT(process, 0);
        started.push_back(process);
        EXPECT_TRUE(WaitUntil([&] { return WindowCount(DWORD(process)) == windows; }));
        return DWORD(process);
    }

    std::string runtime;
    std::unique_ptr<ScopedEnvironmentVariable> runtimeVariable;
    std::vector<pid_t> started;
};

TEST_F(WindowCloseTest, AProcessIsGivenUpOnWithinOneBoundForAllItsWindows)
{
    // Per window, eight windows would take eight bounds.
    for (const bool viaCommand : {true, false}) {
        SCOPED_TRACE(viaCommand ? "command" : "close message");
        const DWORD process = Start(8);
        const auto start = Clock::now();
        EXPECT_TRUE(CloseProcessWindows({process}, viaCommand, {1000, 60000}));
        EXPECT_LT(Clock::now() - start, 4s);
    }
}

TEST_F(WindowCloseTest, TheWholeCallEndsAtItsCeiling)
{
    std::vector<DWORD> processes;
    for (int i = 0; i < 6; ++i)
        processes.push_back(Start(2));
    // Each process given its bound: six seconds.
    const auto start = Clock::now();
    EXPECT_TRUE(CloseProcessWindows(processes, true, {1000, 2000}));
    EXPECT_LT(Clock::now() - start, 4s);
}

// As an installer calls it: a program listing three windows that never
// answers holds it for one bound of 30 s, not for three.
TEST_F(WindowCloseTest, TheHelperWaitsOnceForAProgramsWindows)
{
    // A name of this test's own: the helper reaches every program of the
    // name, other tests' too.
    const std::string name = "unanswered-" + std::to_string(getpid());
    const std::string program = runtime + "/" + name;
    std::filesystem::copy_file(ProgramPath("unanswered_windows"), program);
    Start(3, program);
    const auto start = Clock::now();
    EXPECT_EQ(CallInstallerHelper("PostProcessCloseMessage", (name + ".exe").c_str(), 1), 1);
    EXPECT_LT(Clock::now() - start, 60s);
}

} // namespace
