// The change-tracking daemon as a real process on the test machine: the
// service's side drives it through its device, and a workload in C:\docs
// must come out as the expected log lines and change-journal entries.
#include "runtime/results/result_codes.h"
#include "runtime/settings/state_keys.h"
#include "service/filter/file_state_recovery.h"
#include "service/filter/filter_device.h"
#include "service/filter/filter_handler.h"
#include "service/filter/filter_log_parser.h"
#include "service/filter/filter_log_rotation.h"
#include "tests/service/filter/filter_fixture.h"
#include "tests/service/filter/utf16_lines.h"
#include "tests/support/programs.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class FilterDaemonTest : public FilterTest {
protected:
    void SetUp() override
    {
        FilterTest::SetUp();
        root.WriteFile("other/.keep", "");
        root.WriteFile("docs/excluded/.keep", "");
    }

    void TearDown() override
    {
        if (daemon > 0)
            StopDaemon(SIGTERM);
        FilterTest::TearDown();
    }

    void StartDaemon(const std::vector<std::string>& arguments = {})
    {
        daemon = StartProgram("vantorfilter", arguments, &daemonErrors);
        ASSERT_GT(daemon, 0);
        ScopedLogSuppression quiet;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            std::int32_t status = -2;
            std::uint32_t detail = 0;
            GetFilterStatus(status, detail);
            if (status == 0)
                return;
            ASSERT_EQ(waitpid(daemon, nullptr, WNOHANG), 0) << "the daemon ended";
            usleep(10000);
        }
        FAIL() << "the daemon does not serve its device";
    }

    // Stops the daemon; what it wrote to its own log.
    std::string StopDaemon(int signal)
    {
        kill(daemon, signal);
        const ProgramResult result = WaitProgram(daemon, daemonErrors);
        daemon = -1;
        return result.errorOutput;
    }

    // Watches C:\docs but C:\docs\excluded, and C:\later, which does
    // not exist yet.
    static void WatchDocs()
    {
        ASSERT_TRUE(WriteFilterPathFile({L"C:\\docs", L"C:\\later"}, false));
        ASSERT_TRUE(WriteFilterPathFile({L"C:\\docs\\excluded"}, true));
    }

    // A daemon watching C:\docs whose start is logged and taken: the first
    // log set receives the STARTUP of the daemon's start.
    void StartWatching(const std::vector<std::string>& arguments = {})
    {
        StartDaemon(arguments);
        WatchDocs();
        EXPECT_TRUE(TakeLog().empty());
        EXPECT_EQ(TakeLog(), std::vector<std::wstring>{L"STARTUP|Zet|00000000"});
    }

    // Every request makes the daemon read what is queued first.
    static void Sync()
    {
        std::int32_t status = -1;
        std::uint32_t detail = 0;
        GetFilterStatus(status, detail);
        ASSERT_EQ(status, 0);
    }

    // Rotates the log to a name of the test's own; the lines of the old
    // log without their times, and its path.
    std::vector<std::wstring> TakeLog(wxString* oldLog = nullptr)
    {
        wxString old;
        EXPECT_TRUE(SetFilterLogFile(GetDataFilePath(4) + wxString::Format(".t%d", ++rotations), old));
        if (oldLog)
            *oldLog = old;
        std::vector<std::wstring> lines;
        std::string posix;
        if (old.empty() || !ToPosixPath(old.ToStdWstring(), posix))
            return lines;
        for (const std::wstring& line : ReadUtf16Lines(posix))
            lines.push_back(line.substr(line.find(L'|') + 1));
        return lines;
    }

    static std::wstring Op(const std::wstring& name, const std::wstring& rest)
    {
        const DevicePath path = MakeDevicePath(DocsPath(name));
        return path.device.ToStdWstring() + L"|" + path.path.ToStdWstring() + L"|" + rest;
    }

    // An operation on C:\later or below it ("\\name|OP").
    static std::wstring Later(const std::wstring& rest)
    {
        const DevicePath path = MakeDevicePath(L"C:\\later");
        const bool below = rest.rfind(L"\\", 0) == 0;
        return path.device.ToStdWstring() + L"|" + path.path.ToStdWstring() + (below ? L"" : L"|") + rest;
    }

    std::string Docs(const std::string& name) const { return root.Posix("docs/" + name); }

    pid_t daemon = -1;
    int daemonErrors = -1;
    int rotations = 0;
};

TEST_F(FilterDaemonTest, WorkloadGivesTheExpectedLinesAndJournal)
{
    StartWatching();

    std::ofstream(Docs("a.txt"), std::ios::binary) << std::string(5000, 'a');
    Sync();
    std::ofstream(Docs("a.txt"), std::ios::binary | std::ios::app) << std::string(1000, 'b');
    Sync();
    std::filesystem::resize_file(Docs("a.txt"), 100);
    Sync();
    std::filesystem::rename(Docs("a.txt"), Docs("b.txt"));
    Sync();
    std::filesystem::remove(Docs("b.txt"));
    Sync();
    std::ofstream(root.Posix("other/x.txt")) << "not watched";
    std::ofstream(Docs("excluded/y.txt")) << "excluded";
    Sync();
    std::ofstream(Docs("p|q.txt")) << "x";
    Sync();
    std::filesystem::create_directories(root.Posix("later"));
    std::ofstream(root.Posix("later/l.txt")) << "l";
    Sync();

    wxString oldLog;
    const std::vector<std::wstring> lines = TakeLog(&oldLog);
    EXPECT_EQ(lines, (std::vector<std::wstring>{
                         Op(L"a.txt", L"CREATE"),
                         Op(L"a.txt", L"WRITE|00000000-00000000/00001388"),
                         Op(L"a.txt", L"WRITE|00000000-00000000/00001770"),
                         Op(L"a.txt", L"TRUNCATE|00000000-00001770/00000000-00000064"),
                         Op(L"a.txt", L"WRITE|00000000-00000000/00000064"),
                         Op(L"a.txt", L"RENAME"),
                         Op(L"b.txt", L"CREATE"),
                         Op(L"b.txt", L"DELETE"),
                         Op(L"p\uF07Cq.txt", L"CREATE"),
                         Op(L"p\uF07Cq.txt", L"WRITE|00000000-00000000/00000001"),
                         Later(L"CREATE"),
                         Later(L"\\l.txt|CREATE"),
                         Later(L"\\l.txt|WRITE|00000000-00000000/00000001"),
                     }));

    std::int64_t blind = -1;
    bool shutdownSeen = false;
    ASSERT_EQ(ParseFilterLog(oldLog, blind, shutdownSeen), 0);
    const std::vector<JournalRow> rows = JournalRows();
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[3].type, OpTruncate);
    EXPECT_EQ(rows[3].start, 6000);
    EXPECT_EQ(rows[3].end, 100);
    // The escaped name leads back to the file.
    const wxString local = DevicePathToLocalPath(MakeDevicePath(DocsPath(L"p\uF07Cq.txt")));
    EXPECT_EQ(rows[8].filename, DevicePathOf(L"p\uF07Cq.txt"));
    std::string posix;
    ASSERT_TRUE(ToPosixPath(local.ToStdWstring(), posix));
    EXPECT_EQ(posix, Docs("p|q.txt"));
    EXPECT_EQ(StopDaemon(SIGTERM).find("<3>"), std::string::npos);
}

TEST_F(FilterDaemonTest, RotationHoldsEveryWriteThatReturnedBeforeIt)
{
    // More events than one read of the queue takes.
    StartWatching();
    for (int i = 0; i < 5000; ++i)
        std::ofstream(Docs("f" + std::to_string(i))) << i;
    const std::vector<std::wstring> lines = TakeLog();
    EXPECT_EQ(lines.size(), 10000u);
    EXPECT_EQ(lines.back(), Op(L"f4999", L"WRITE|00000000-00000000/00000004"));
}

// Writers the daemon does not watch reach neither the log nor keep the
// daemon from serving the device.
TEST_F(FilterDaemonTest, UnwatchedWritersNeitherReachTheLogNorHoldTheDeviceUp)
{
    StartWatching();
    std::atomic<bool> writing = true;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 4; ++writer) {
        writers.emplace_back([&, writer] {
            const std::string name = root.Posix("other/w" + std::to_string(writer));
            // New names each time: the kernel merges events of one name.
            for (int i = 0; writing; ++i) {
                std::ofstream(name + "." + std::to_string(i)) << i;
                if (i >= 100)
                    std::filesystem::remove(name + "." + std::to_string(i - 100));
            }
        });
    }
    std::ofstream(Docs("a.txt")) << "a";
    const std::vector<std::wstring> lines = TakeLog();
    for (int request = 0; request < 20; ++request)
        Sync();
    writing = false;
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(lines, (std::vector<std::wstring>{Op(L"a.txt", L"CREATE"), Op(L"a.txt", L"WRITE|00000000-00000000/00000001")}));
}

// The daemon remembers which folders lie outside what it watches; one
// moved in must be watched from then on.
TEST_F(FilterDaemonTest, FolderMovedInFromOutsideIsWatched)
{
    std::filesystem::create_directories(root.Posix("other/moved"));
    StartWatching();
    std::ofstream(root.Posix("other/moved/x.txt")) << "x";
    Sync();
    std::filesystem::rename(root.Posix("other/moved"), Docs("moved"));
    std::ofstream(Docs("moved/x.txt"), std::ios::app) << "y";
    EXPECT_EQ(TakeLog(), (std::vector<std::wstring>{Op(L"moved", L"CREATE"),
                                                   Op(L"moved\\x.txt", L"WRITE|00000000-00000000/00000002")}));
}

TEST_F(FilterDaemonTest, DaemonMapsNoGuiLibrary)
{
    StartDaemon();
    std::ifstream maps("/proc/" + std::to_string(daemon) + "/maps");
    ASSERT_TRUE(maps);
    for (std::string line; std::getline(maps, line);) {
        for (const char* library : {"libgtk", "libX11", "libwx_gtk", "sqlite"})
            EXPECT_EQ(line.find(library), std::string::npos) << line;
    }
}

TEST_F(FilterDaemonTest, CleanStopAndStartAreNoGap)
{
    StartDaemon();
    WatchDocs();
    std::int64_t blind = -1;
    ASSERT_EQ(RotateAndParseFilterLog(blind), 0);
    ASSERT_EQ(RotateAndParseFilterLog(blind), FilterPassResult::DriverBlind); // the first start
    std::ofstream(Docs("a.txt")) << "a";
    Sync();
    StopDaemon(SIGTERM);
    std::ofstream(Docs("b.txt")) << "b";
    StartDaemon();
    // The daemon logs on into the log it had and watches what it watched.
    std::ofstream(Docs("c.txt")) << "c";
    Sync();
    blind = -1;
    EXPECT_EQ(RotateAndParseFilterLog(blind), 0);
    EXPECT_EQ(blind, -1);
    const std::vector<JournalRow> rows = JournalRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.front().filename, DevicePathOf(L"a.txt"));
    EXPECT_EQ(rows.back().filename, DevicePathOf(L"c.txt"));
}

// A daemon that can no longer wait for events stops logging: the log must
// say so rather than show a clean stop.
TEST_F(FilterDaemonTest, FailureToWaitForEventsEndsTheDaemonWithAGap)
{
    // "ctl:2": the device listener's own two calls succeed.
    for (const char* failure : {"wait", "ctl:2"}) {
        SCOPED_TRACE(failure);
        StartDaemon();
        WatchDocs();
        std::int64_t blind = -1;
        RotateAndParseFilterLog(blind);
        RotateAndParseFilterLog(blind);
        StopDaemon(SIGTERM);

        setenv("LD_PRELOAD", ProgramPath("libepoll_failure.so").c_str(), 1);
        setenv("VANTOR_EPOLL_FAILURE", failure, 1);
        int errors = -1;
        const pid_t failing = StartProgram("vantorfilter", {}, &errors);
        unsetenv("LD_PRELOAD");
        unsetenv("VANTOR_EPOLL_FAILURE");
        const ProgramResult result = WaitProgram(failing, errors);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.errorOutput.find("Unable to wait for"), std::string::npos) << result.errorOutput;

        StartDaemon();
        blind = -1;
        EXPECT_EQ(RotateAndParseFilterLog(blind), FilterPassResult::DriverBlind);
        EXPECT_NE(blind, -1);
        StopDaemon(SIGTERM);
    }
}

TEST_F(FilterDaemonTest, KilledDaemonIsAGapThatTheRecoveryCloses)
{
    OpenCurrentManifest();
    for (const wchar_t* name : {L"keep.bin", L"dead.bin", L"queued.bin"}) {
        WriteDoc(name, std::string(100, 'k'));
        AddBackedUpFile(name, 104);
    }
    StartDaemon();
    WatchDocs();
    ASSERT_EQ(ProcessFilterLog(true, manifest.get()), 0);
    // The daemon's first start: nothing changed since the backup.
    ASSERT_EQ(ProcessFilterLog(true, manifest.get()), FilterPassResult::DriverBlind);
    ASSERT_EQ(State(L"keep.bin"), 1);
    ASSERT_EQ(State(L"queued.bin"), 1);

    // Changes the daemon may not have read when it dies, and changes while
    // it is away.
    std::ofstream(Docs("queued.bin"), std::ios::app) << "more";
    StopDaemon(SIGKILL);
    std::ofstream(Docs("dead.bin"), std::ios::app) << "more";
    StartDaemon();

    EXPECT_EQ(ProcessFilterLog(true, manifest.get()), FilterPassResult::DriverBlind);
    EXPECT_NE(log.Text().find("Filter went blind, performing recovery steps."), std::string::npos);
    EXPECT_EQ(State(L"keep.bin"), 1);
    EXPECT_EQ(State(L"dead.bin"), 0);
    // Either the journal holds the queued write, or the file goes whole.
    if (State(L"queued.bin") == 1) {
        ChangesDb changes;
        const DevicePath path = MakeDevicePath(DocsPath(L"queued.bin"));
        const FileChanges queued = changes.GetFileChanges(path.device, path.path, std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(queued.kind, BlockChanges);
        EXPECT_EQ(queued.blocks.count(0), 1u);
    }
    EXPECT_FALSE(GetRecoverFileStates());
}

TEST_F(FilterDaemonTest, InotifyWatchesFoldersAsTheyAppear)
{
    StartWatching({"--inotify"});
    std::filesystem::create_directories(Docs("sub/deeper"));
    std::ofstream(Docs("sub/deeper/n.txt")) << "n";
    Sync();
    // A change read after its folder moved is found with the moved folder,
    // which the run scans as created.
    std::ofstream(Docs("sub/deeper/n.txt"), std::ios::app) << "m";
    std::filesystem::rename(Docs("sub"), Docs("moved"));
    Sync();
    std::ofstream(Docs("moved/deeper/n.txt"), std::ios::app) << "o";
    Sync();
    const std::vector<std::wstring> lines = TakeLog();
    const auto has = [&](const std::wstring& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has(Op(L"sub", L"CREATE")));
    EXPECT_TRUE(has(Op(L"sub\\deeper\\n.txt", L"CREATE")));
    EXPECT_TRUE(has(Op(L"sub", L"RENAME")));
    EXPECT_TRUE(has(Op(L"moved", L"CREATE")));
    EXPECT_TRUE(has(Op(L"moved\\deeper\\n.txt", L"WRITE|00000000-00000000/00000003")));
    EXPECT_NE(StopDaemon(SIGTERM).find("watching with recursive inotify"), std::string::npos);
}

} // namespace
