// The instance socket's rules for window messages: the listener serves only
// its own user and root, and a sender talks only to the process it meant.
#include "platform/base/last_error.h"
#include "platform/desktop/instance_socket.h"
#include "platform/desktop/window_messages.h"
#include "platform/process/process_snapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Keeps what the listener hands over, so a test can tell a served request from a refused one. Its
// answers are fixed: one window, numbered 1, and 0 for a message.
class RecordingHandler : public InstanceRequestHandler {
public:
    void OnText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::uint32_t> OnEnumerateWindows() override { return {1}; }
    std::int64_t OnWindowMessage(std::uint32_t, std::uint32_t message, std::uint64_t, std::int64_t) override
    {
        messages.push_back(message);
        return 0;
    }
    void OnRefused(DWORD, DWORD userId) override { refused.push_back(userId); }

    std::vector<std::string> texts;
    std::vector<std::uint32_t> messages;
    std::vector<DWORD> refused;
};

class WindowMessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array. The folder it makes has mode 0700.
        char pattern[] = "/tmp/window-messages-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Serves until done answers true, at most ten seconds.
    template <typename Done>
    bool ServeUntil(InstanceListener& listener, RecordingHandler& handler, Done done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is checked before the clock, so a request taken by the last Serve still
        // counts when the time has just run out.
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            listener.Serve(handler);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::string folder;
};

TEST_F(WindowMessagesTest, TheListenerRefusesOtherUsers)
{
    // mkdtemp's 0700 would stop the child at the folder, before it reached the socket.
    chmod(folder.c_str(), 0755);
    const std::string path = folder + "/listener";
    InstanceListener listener;
    ASSERT_TRUE(listener.Listen(path));
    // Connecting to a Unix socket needs write permission on its file. With that granted to
    // everyone, a refusal has to come from the listener itself. The file exists only after Listen,
    // hence the order.
    chmod(path.c_str(), 0777);
    RecordingHandler handler;

    // nobody connects and asks for a message to be handled.
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first, because setgid would fail once the root user id is given up. The
        // test therefore has to start as root; otherwise the child ends with 3 and the exit status
        // check fails.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        const int connection = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(4);
        // The initialiser fills the 24 bytes after the letter with zeros.
        const char request[1 + 24] = {'S'};
        // _exit skips the exit handlers and stdio buffers copied from the parent by fork. Codes 3,
        // 4 and 5 tell which step failed: changing user, connecting or writing.
        _exit(write(connection, request, sizeof request) == sizeof request ? 0 : 5);
    }
    int status = 0;
    // The child can finish before Serve is called: the kernel holds its connection and its 25
    // bytes until the listener takes them.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(ServeUntil(listener, handler, [&] { return !handler.refused.empty(); }));
    EXPECT_EQ(handler.refused, std::vector<DWORD>{65534});
    EXPECT_TRUE(handler.messages.empty());

    // Its own user is served.
    ASSERT_TRUE(SendToInstance(path, "request"));
    ASSERT_TRUE(ServeUntil(listener, handler, [&] { return !handler.texts.empty(); }));
    EXPECT_EQ(handler.texts, std::vector<std::string>{"request"});
}

TEST_F(WindowMessagesTest, ASenderTalksOnlyToTheProcessItMeant)
{
    // A process whose runtime folder holds a socket that another process
    // (this one) listens on.
    chmod(folder.c_str(), 0700);
    const std::string runtime = "XDG_RUNTIME_DIR=" + folder;
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    // These two variables are the child's whole environment, so the test's own DISPLAY cannot
    // reach it. The runtime string must stay alive until the spawn, as the array points into it.
    char* envp[] = {const_cast<char*>(runtime.c_str()), const_cast<char*>("DISPLAY=:77"), nullptr};
    pid_t sleeper = -1;
    // posix_spawn returns the error number itself, so 0 means success.
    ASSERT_EQ(posix_spawn(&sleeper, "/bin/sleep", nullptr, nullptr, argv, envp), 0);
    // The kernel names the new program before it has set up its
    // environment: both are waited for.
    const auto started = [&] {
        std::string display;
        return GetProcessName(DWORD(sleeper)) == L"sleep.exe" &&
               GetProcessEnvironmentVariable(DWORD(sleeper), "DISPLAY", display) && display == ":77";
    };
    ASSERT_TRUE([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!started() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return started();
    }());
    InstanceListener listener;
    // The name comes out as sleep.exe-_77, built from the sleeper's process name and display. That
    // is where a sender looks for the sleeper's socket, but this process answers there.
    ASSERT_TRUE(listener.Listen(folder + "/" + MakeInstanceName("sleep.exe", ":77")));

    EXPECT_EQ(ConnectToProcessInstance(DWORD(sleeper), 1000), -1);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The handle carries the process id: GetWindowThreadProcessId below gets the sleeper's id back
    // from it, although the sleeper never answers.
    const HWND window = MakeWindowHandle(DWORD(sleeper), 1);
    // A result of 0 proves little by itself, since RecordingHandler also answers 0 to a served
    // message. The error code checked next tells the two apart.
    EXPECT_EQ(SendMessageW(window, WM_COMMAND, 0x180000, LPARAM(reinterpret_cast<std::uintptr_t>(window))), 0);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    RecordingHandler handler;
    // Gives the listener a chance to pass on anything the two attempts may have written before
    // they gave up.
    listener.Serve(handler);
    EXPECT_TRUE(handler.messages.empty());
    EXPECT_TRUE(handler.texts.empty());

    // A process that listens on nothing has no windows.
    DWORD owner = 0;
    EXPECT_EQ(GetWindowThreadProcessId(window, &owner), DWORD(sleeper));
    EXPECT_EQ(owner, DWORD(sleeper));
    // With the socket closed, the same window gives a different error: no listener at all, rather
    // than the wrong process.
    listener.Close();
    EXPECT_EQ(SendMessageW(window, WM_COMMAND, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

TEST_F(WindowMessagesTest, InstanceNamesKeepOnlySafeCharacters)
{
    // The two parts are joined by a hyphen, and the colon becomes an underscore.
    EXPECT_EQ(MakeInstanceName("vantorstat.exe", ":0"), "vantorstat.exe-_0");
    // Dots stay, but slashes do not, so a display such as ../x cannot lead the socket path out of
    // its folder.
    EXPECT_EQ(MakeInstanceName("a/b c", "../x"), "a_b_c-.._x");
}

} // namespace
