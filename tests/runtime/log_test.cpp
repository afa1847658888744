/*
 * Tests the shared log file: its time stamps, rotation, levels, per-thread suppression, and what
 * happens when a write is cut short or not permitted. Several tests start log_writer processes,
 * because lines must stay whole when others append or rotate at the same time. Most checks read
 * the file back from the test root and look for exact text with its CR LF line end. A test sets
 * its options before OpenLogFile.
 */
#include "runtime/log/log.h"
#include "runtime/log/log_time_stamp.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/support/as_nobody.h"
#include "tests/support/programs.h"
#include "tests/support/scoped_environment_variable.h"

#include <wx/time.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <set>
#include <regex>
#include <sstream>
#include <thread>

namespace {

// Splits at the line feed only, so each line keeps its trailing CR, and the patterns in the tests
// expect it.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::string Stamp(std::int64_t millisecondsAgo)
{
    return FormatLogTimeStamp(wxGetUTCTimeMillis().GetValue() - millisecondsAgo).ToStdString();
}

// One day in milliseconds: 24 * 60 * 60 * 1000.
constexpr std::int64_t day = 86400000;

class LogTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
    }
    void TearDown() override
    {
        // The file is closed before the base class cleans up, and the log level is put back
        // because it holds for the whole process.
        CloseLogFile();
        wxLog::SetLogLevel(wxLOG_Message);
        MachineTest::TearDown();
    }
    std::string LogText() const { return root.ReadFile("var/lib/vantor/vantor.log"); }
};

TEST(LogTimeStamp, ParsesWhatItFormats)
{
    // A stamp carries whole seconds, so the milliseconds are cut off first: 1234567 becomes
    // 1234000. Otherwise the parsed value could not equal it.
    const std::int64_t now = wxGetUTCTimeMillis().GetValue() / 1000 * 1000;
    const wxString stamp = FormatLogTimeStamp(now);
    EXPECT_EQ(ParseLogTimeStamp(stamp + " program: anything after the stamp"), now);
    EXPECT_FALSE(ParseLogTimeStamp("continuation line"));
    // The shape of a stamp is not enough: an unknown month or hour 25 makes it no stamp.
    EXPECT_FALSE(ParseLogTimeStamp("31Foo2026 10:00:00"));
    EXPECT_FALSE(ParseLogTimeStamp("13Dec2026 25:00:00"));
}

TEST_F(LogTest, TwoProcessesAppendWholeLines)
{
    int pipes[2];
    const pid_t first = StartProgram("log_writer", {"1000", "first"}, &pipes[0]);
    // Both writers are started before either is waited for, so that their lines can interleave.
    const pid_t second = StartProgram("log_writer", {"1000", "second"}, &pipes[1]);
    EXPECT_EQ(WaitProgram(first, pipes[0]).exitCode, 0);
    EXPECT_EQ(WaitProgram(second, pipes[1]).exitCode, 0);

    const std::regex wellFormed(R"(\d\d[A-Z][a-z][a-z]\d{4} \d\d:\d\d:\d\d log_writer: line (\d+) from (first|second)\r)");
    std::map<std::string, std::set<int>> seen;
    const std::vector<std::string> lines = Lines(LogText());
    EXPECT_EQ(lines.size(), 2000u);
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, wellFormed)) << line;
        // The sets count different line numbers. 2000 lines in all with 1000 numbers from each
        // writer means that none is lost or doubled.
        seen[match[2]].insert(std::stoi(match[1]));
    }
    EXPECT_EQ(seen["first"].size(), 1000u);
    EXPECT_EQ(seen["second"].size(), 1000u);
}

TEST_F(LogTest, RotationDropsOldLinesWithTheirContinuations)
{
    // Each stamp is taken once: the file and the expectation must not straddle a second.
    const std::string recent = Stamp(day), now = Stamp(0);
    const std::string longRecent = recent + " p: " + std::string(20000, 'r') + "\r\n";
    // Lines of 15 and 20 days go and those of one day stay. This very long one lies between two
    // that are kept, so its removal must not damage its neighbours.
    const std::string longOld = Stamp(20 * day) + " p: " + std::string(40000, 'o') + "\r\n";
    // A line without a stamp shares the fate of the stamped line before it: both old continuations
    // go, the recent one stays.
    root.WriteFile("var/lib/vantor/vantor.log",
                   "undated start\r\n" +                                   // kept: nothing dropped yet
                   Stamp(15 * day) + " p: old\r\n" + "old continuation 1\r\n" + "old continuation 2\r\n" +
                   recent + " p: recent\r\n" + "recent continuation\r\n" + longOld + longRecent +
                   now + " p: now\r\n");
    RotateLogFile();
    EXPECT_EQ(LogText(), "undated start\r\n" + recent + " p: recent\r\n" + "recent continuation\r\n" +
                             longRecent + now + " p: now\r\n");
}

TEST_F(LogTest, LinesWrittenDuringRotationsAreNeverLost)
{
    int errorPipe = -1;
    const pid_t writer = StartProgram("log_writer", {"2000", "busy"}, &errorPipe);
    for (int rotation = 0; rotation < 20; ++rotation)
        RotateLogFile();
    EXPECT_EQ(WaitProgram(writer, errorPipe).exitCode, 0);
    // Rotates once more with the writer gone. All its lines are recent, so the count must still be
    // exactly 2000.
    RotateLogFile();
    const std::regex wellFormed(R"(.* log_writer: line \d+ from busy\r)");
    const std::vector<std::string> lines = Lines(LogText());
    EXPECT_EQ(lines.size(), 2000u);
    for (const std::string& line : lines)
        ASSERT_TRUE(std::regex_match(line, wellFormed)) << line;
}

TEST_F(LogTest, LevelOptionChoosesWhatIsWritten)
{
    const struct {
        long level;
        bool changeLine, errorWritten, warningWritten, infoWritten;
    } cases[] = {
        {3, false, true, true, false},
        {5, true, true, true, true},
        {1, true, true, false, false},
        {9, false, true, true, false}, // out of range reads as 3
    };
    for (const auto& entry : cases) {
        // Has to precede OpenLogFile for the level to count in this round. Level 1 lets errors
        // through, 3 adds warnings and 5 adds info.
        SetOption(L"loglevel", entry.level);
        ASSERT_TRUE(OpenLogFile());
        LogError("an error");
        LogWarning("a warning");
        LogInfo("some info");
        CloseLogFile();
        const std::string text = LogText();
        EXPECT_EQ(text.find(": Changing log level to " + std::to_string(entry.level)) != std::string::npos,
                  entry.changeLine) << entry.level;
        EXPECT_EQ(text.find(": Error: an error\r\n") != std::string::npos, entry.errorWritten) << entry.level;
        EXPECT_EQ(text.find(": Warning: a warning\r\n") != std::string::npos, entry.warningWritten) << entry.level;
        EXPECT_EQ(text.find(": some info\r\n") != std::string::npos, entry.infoWritten) << entry.level;
        // Emptied so that the next case doesn't find the lines of this one.
        root.WriteFile("var/lib/vantor/vantor.log", "");
    }
}

TEST_F(LogTest, SuppressionIsPerThreadAndNests)
{
    ASSERT_TRUE(OpenLogFile());
    // Two suppressions need two resumes: after the first resume the thread is still quiet, and
    // only after the second does its line get through. The main thread logs meanwhile without
    // being affected.
    std::thread quiet([] {
        SuppressThreadLogging();
        SuppressThreadLogging();
        ResumeThreadLogging();
        LogError("from the quiet thread");
        ResumeThreadLogging();
        LogError("quiet thread speaks again");
    });
    LogError("from the main thread");
    quiet.join();
    const std::string text = LogText();
    EXPECT_EQ(text.find("from the quiet thread"), std::string::npos);
    EXPECT_NE(text.find("quiet thread speaks again"), std::string::npos);
    EXPECT_NE(text.find("from the main thread"), std::string::npos);
}

TEST_F(LogTest, ALineCutByAFullDiskDoesNotRunIntoTheNext)
{
    ASSERT_TRUE(OpenLogFile());
    LogError("before the disk filled");
    const auto size = std::filesystem::file_size(root.Posix("var/lib/vantor/vantor.log"));
    // A file size limit stands in for the full disk: the write stops part-way.
    struct rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // Leaves room for 20 more bytes. The stamp takes 18 and a space follows, so the line is cut
    // just inside the program name. Only the soft limit is lowered; the hard one stays, so that
    // the limit can be raised again.
    const struct rlimit full{rlim_t(size + 20), unlimited.rlim_max};
    // Going past the limit raises SIGXFSZ, which would by default end the test process. Ignored,
    // it leaves the write to fail with an error.
    const sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    LogError("a line the disk cuts %s", std::string(200, 'x'));
    // Lifted before any further check, since the limit applies to every file this process writes.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    signal(SIGXFSZ, handler);
    LogError("after the disk had room again");

    const std::vector<std::string> lines = Lines(LogText());
    // Two lines, not three: nothing of the cut line remains, and the later one starts with its own
    // stamp.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(": Error: before the disk filled\r"), std::string::npos);
    EXPECT_TRUE(ParseLogTimeStamp(lines[1]));
    EXPECT_NE(lines[1].find(": Error: after the disk had room again\r"), std::string::npos);
}

TEST_F(LogTest, SystemErrorsCarryCodeAndDescription)
{
    ASSERT_TRUE(OpenLogFile());
    // LogSysError takes the code from the last error, so nothing may come between that could
    // change it.
    SetLastError(ERROR_ACCESS_DENIED);
    LogSysError("Failed to open %s", "x");
    EXPECT_NE(LogText().find("Error: Failed to open x (error 5: Access is denied.)\r\n"), std::string::npos);
}

TEST_F(LogTest, ADesktopProgramThatMayNotWriteTheSharedLogWritesItsOwn)
{
    root.WriteFile("var/lib/vantor/vantor.log", "shared\r\n");
    const std::string home = root.Posix("home/nobody");
    std::filesystem::create_directories(home);
    // Giving a folder to another user needs root, so this test has to run as root.
    ASSERT_EQ(chown(home.c_str(), Nobody, Nobody), 0);
    const ScopedEnvironmentVariable homeVariable("HOME", home);
    const std::string userLog = home + "/.local/share/vantor/vantor.log";

    // The service's way: refused, and no log of the user's.
    AsNobody({}, [] { EXPECT_FALSE(OpenLogFile()); });
    CloseLogFile();
    EXPECT_FALSE(std::filesystem::exists(userLog));

    AsNobody({}, [] {
        EXPECT_TRUE(OpenDesktopLogFile());
        LogError("from the user");
    });
    CloseLogFile();
    // ReadFile takes a path below the test root, so the root and the slash after it are cut off.
    const std::string text = root.ReadFile(userLog.substr(root.Path().size() + 1));
    // The user's log first tells why the shared one isn't used; 5 is the Windows code for access
    // denied.
    EXPECT_NE(text.find(": Error: Unable to open logfile C:\\var\\lib\\vantor\\vantor.log: 5\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(": Error: from the user\r\n"), std::string::npos);
    EXPECT_EQ(LogText(), "shared\r\n");

    // Whoever may write the shared log writes there, never into the user's.
    ASSERT_TRUE(OpenDesktopLogFile());
    LogError("from root");
    CloseLogFile();
    EXPECT_NE(LogText().find(": Error: from root\r\n"), std::string::npos);
    // The user's log is unchanged, so the line from root went to the shared log alone.
    EXPECT_EQ(root.ReadFile(userLog.substr(root.Path().size() + 1)), text);
}

} // namespace
