// Pipe threads in real processes: the test programs pipe_server and
// pipe_client talk over the service pipe of the test's machine.
#include "tests/runtime/machine_fixture.h"
#include "tests/runtime/raw_pipe_client.h"
#include "tests/support/programs.h"

#include "platform/base/last_error.h"

#include <algorithm>
#include <csignal>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A test program whose standard error is read line by line while it runs.
class RunningProgram {
public:
    // StartProgram() receives the address of errorPipe and stores the read end there while process
    // is being initialised, so both members are set by this one initialiser.
    RunningProgram(const std::string& name, const std::vector<std::string>& arguments)
        : process(StartProgram(name, arguments, &errorPipe))
    {
    }

    ~RunningProgram()
    {
        // A test that failed half-way leaves nothing running.
        if (!finished && process > 0) {
            // The test for process > 0 matters here: kill() with 0 or -1 would signal a whole
            // process group or every process it may reach. WaitProgram() then reaps the killed
            // child, so no zombie is left for the next test.
            kill(process, SIGKILL);
            WaitProgram(process, errorPipe);
        }
    }

    pid_t Id() const { return process; }

    // Reads until count lines contain text; false at the end of output.
    bool WaitForLine(const std::string& text, size_t count = 1)
    {
        // The scan begins at the first line on each call, so count is a total since the program
        // started and not a number of new lines. Waiting for the second login therefore needs
        // count 2, even if an earlier call has already found the first.
        for (size_t next = 0, found = 0;; ++next) {
            // Lines already collected are searched before read() is called, which would block if
            // the program has nothing more to say.
            while (next >= lines.size()) {
                if (!ReadMore())
                    return false;
            }
            if (lines[next].find(text) != std::string::npos && ++found == count)
                return true;
        }
    }

    // Waits for the end; every line written is in Lines() afterwards.
    ProgramResult Finish()
    {
        // The pipe is drained to its end before the wait. A child that fills the pipe while nobody
        // reads would block in its write and never exit.
        while (ReadMore()) {
        }
        // From here on the destructor must not kill: once reaped, the process id may belong to
        // some other process.
        finished = true;
        ProgramResult result = WaitProgram(process, errorPipe);
        errorPipe = -1;
        return result;
    }

    const std::vector<std::string>& Lines() const { return lines; }

    // The lines that start with prefix.
    std::vector<std::string> LinesStarting(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }

    size_t LinesContaining(const std::string& text) const
    {
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

private:
    bool ReadMore()
    {
        char buffer[512];
        // After Finish() the descriptor is -1 and this counts as end of output, so WaitForLine()
        // can still search the collected lines without touching a closed descriptor.
        const ssize_t got = errorPipe >= 0 ? read(errorPipe, buffer, sizeof buffer) : 0;
        if (got <= 0)
            return false;
        partial.append(buffer, static_cast<size_t>(got));
        // A read can end in the middle of a line. If partial holds "ab\ncd", "ab" becomes a line,
        // the erase drops it with its newline, and "cd" waits for the next read. Text without a
        // final newline stays in partial.
        for (size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1))
            lines.push_back(partial.substr(0, end));
        return true;
    }

    // Must stay declared before process. Members are initialised in declaration order, so if it
    // came later, its -1 would overwrite the descriptor that StartProgram() had just stored.
    int errorPipe = -1;
    const pid_t process;
    bool finished = false;
    std::string partial;
    std::vector<std::string> lines;
};

class PipeThreadTest : public MachineTest {
protected:
    // Ends the server with a BackupStop from a client of its own.
    static void Stop(RunningProgram& server, std::vector<std::string>* stopperLines = nullptr)
    {
        RunningProgram stopper("pipe_client", {"stop"});
        const ProgramResult stopped = stopper.Finish();
        EXPECT_TRUE(stopped.exited && stopped.exitCode == 0) << stopped.errorOutput;
        if (stopperLines)
            *stopperLines = stopper.Lines();
        // Finish() returns when the server has closed its standard error and ended, so checks on
        // the server's lines that follow Stop() see its complete output.
        const ProgramResult ended = server.Finish();
        EXPECT_TRUE(ended.exited && ended.exitCode == 0);
    }

    static std::vector<std::string> Received(const RunningProgram& client)
    {
        return client.LinesStarting("received ");
    }
};

TEST_F(PipeThreadTest, ALoginIsAnsweredOnItsConnectionAndTheServerSeesTheClientsAccount)
{
    RunningProgram server("pipe_server", {"1"});
    RunningProgram client("pipe_client", {"login-broadcast", "ann"});
    const ProgramResult result = client.Finish();
    ASSERT_TRUE(result.exited && result.exitCode == 0);

    const std::vector<std::string> received = Received(client);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], "received state sending=");
    // The reply and the broadcast travel through different queues.
    const std::vector<std::string> rest(received.begin() + 1, received.end());
    EXPECT_NE(std::find(rest.begin(), rest.end(), "received login-result 0 1000 10 1"), rest.end());
    EXPECT_NE(std::find(rest.begin(), rest.end(), "received event 13 C:\\data\\file.txt"), rest.end());

    Stop(server);
    // The whole list is compared, so an additional login line, for instance one caused by the
    // stopping client, would fail the test as well.
    EXPECT_EQ(server.LinesStarting("login "),
              std::vector<std::string>{"login ann uid " + std::to_string(getuid()) + " pid " +
                                       std::to_string(client.Id()) + " admin " + (getuid() == 0 ? "1" : "0")});
}

TEST_F(PipeThreadTest, AClientRunningAsNobodyIsAnAdministratorOnlyByAGroupItHolds)
{
    const group* adm = getgrnam("adm");
    // Root is needed because the client is to run under another account and with a chosen group.
    if (geteuid() != 0 || !adm)
        GTEST_SKIP() << "needs root and the group \"adm\"";
    // "nobody" is no member of "adm" by the account database.
    wxRegKey options(GetSettingsRegistryPath() + L"\\options");
    ASSERT_TRUE(options.Create());
    ASSERT_TRUE(options.SetValue(L"admingroup", L"adm"));

    RunningProgram server("pipe_server", {"0"});
    // Counts the logins over both rounds, because WaitForLine() counts from the server's first
    // line: 1 in the first round, 2 in the second.
    size_t logins = 0;
    for (const bool holdsAdm : {true, false}) {
        RunningProgram client("pipe_client",
                              {"as-nobody", holdsAdm ? std::to_string(adm->gr_gid) : "-", "login", "ann"});
        const ProgramResult result = client.Finish();
        ASSERT_TRUE(result.exited && result.exitCode == 0) << result.errorOutput;
        // The client's end does not mean that the server's line has been read yet. Without this
        // wait, back() could return the previous round's line or be called on an empty list.
        ASSERT_TRUE(server.WaitForLine("login ", ++logins));
        EXPECT_EQ(server.LinesStarting("login ").back(),
                  "login ann uid 65534 pid " + std::to_string(client.Id()) + " admin " + (holdsAdm ? "1" : "0"));
    }
    Stop(server);
}

TEST_F(PipeThreadTest, OutOfDescriptorsTheServerBacksOffAndServesEveryoneOnceSomeAreFree)
{
    RunningProgram server("pipe_server", {"0", "64"});
    HANDLE first = OpenServicePipe();
    ASSERT_TRUE(IsMessage(ReadMessage(first), PipeMessageKind::State));
    // Commands to the test server travel as the text of a BackupStart message on the first
    // connection, which is open before the descriptors run out.
    const auto command = [&](const wchar_t* text) {
        WriteBytes(first, FrameBytes(PipeMessage(PipeMessageCode::BackupStart, wxString(text))));
    };
    command(L"take-descriptors");
    // The second client may come only after this line, or the server could still accept it with a
    // descriptor to spare.
    ASSERT_TRUE(server.WaitForLine("took descriptors"));

    // A client that comes now cannot be accepted at once; the server keeps
    // trying, a timer's length apart, and logs the episode once.
    HANDLE second = OpenServicePipe();
    ASSERT_TRUE(server.WaitForLine("Failed to connect named pipe: 4"));
    command(L"free-descriptors");

    // The snapshot reaches the second client without a new connection attempt, which shows that
    // the server went on trying by itself.
    EXPECT_TRUE(IsMessage(ReadMessage(second), PipeMessageKind::State));
    // The connection accepted before the shortage must still work after it.
    WriteBytes(first, FrameBytes(LoginPipeMessage(L"ann", ByteBuffer(), false)));
    EXPECT_TRUE(IsMessage(ReadMessage(first), PipeMessageKind::LoginResult));
    CloseHandle(second);
    WriteBytes(first, FrameBytes(PipeMessage(PipeMessageCode::BackupStop)));
    const ProgramResult ended = server.Finish();
    CloseHandle(first);
    EXPECT_TRUE(ended.exited && ended.exitCode == 0);
    // Finish() has read all output, so this count is final: several failed attempts in one episode
    // leave a single line.
    EXPECT_EQ(server.LinesContaining("Failed to connect named pipe"), 1u);
}

TEST_F(PipeThreadTest, AClientStartedBeforeTheServerConnectsOnceItListensAndGetsTheSnapshotFirst)
{
    RunningProgram client("pipe_client", {"login", "bob"});
    // Seeing this line proves that the client was already waiting when the server is started
    // below.
    ASSERT_TRUE(client.WaitForLine("waiting for the server"));
    RunningProgram server("pipe_server", {"1"});
    const ProgramResult result = client.Finish();
    ASSERT_TRUE(result.exited && result.exitCode == 0);

    const std::vector<std::string> received = Received(client);
    // Only the first two messages and their order are fixed; more may follow.
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0], "received state sending=");
    EXPECT_EQ(received[1], "received login-result 0 1000 10 1");
    Stop(server);
}

TEST_F(PipeThreadTest, ABroadcastReachesEveryClientAndTheSnapshotOfALaterOne)
{
    RunningProgram server("pipe_server", {"2"});
    RunningProgram first("pipe_client", {"login-broadcast", "ann"});
    RunningProgram second("pipe_client", {"login-broadcast", "bob"});
    // Both clients are running before either is waited for, as the broadcast has to find the two
    // of them connected.
    for (RunningProgram* client : {&first, &second}) {
        const ProgramResult result = client->Finish();
        EXPECT_TRUE(result.exited && result.exitCode == 0);
        // Comparing the full list also catches a broadcast delivered twice.
        EXPECT_EQ(client->LinesStarting("received event "),
                  std::vector<std::string>{"received event 13 C:\\data\\file.txt"});
    }

    // The event was folded into the server's status model when it went out.
    std::vector<std::string> stopperLines;
    // The stopping client connects after the event, so its snapshot names the file, where the
    // first client of a fresh server sees an empty "sending=".
    Stop(server, &stopperLines);
    EXPECT_NE(std::find(stopperLines.begin(), stopperLines.end(), "received state sending=C:\\data\\file.txt"),
              stopperLines.end());
    EXPECT_EQ(server.LinesStarting("login ").size(), 2u);
}

} // namespace
