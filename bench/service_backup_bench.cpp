// Backups through the running service and the loopback reference server of a
// generated tree (one file of 512 MiB, 2,000 of 64 KiB, 20,000 of 1 KiB): the
// first backup, one with nothing changed (through the service twice: the
// first still walks the tree) and one after 1% of the files changed, timed
// from the start command to the run's end event (and to its first session's
// file list), then a full restore of the newest versions into a new folder;
// then the same four steps with restic and with borg (when installed) on the
// same tree into local repositories, each after a 1% change of its own.
// Prints for each step its time, the processor time of the service, of the
// reference server and of the change-tracking daemon apart, and of the other
// programs, the bytes the service sent, the ratio to the service's time, and
// the peak memory (VmHWM) of the service, or of the other program, over that
// step; then the same for 100,000 files five folders deep, of sizes spread
// from empty to 8 MiB, with a file of 1 GiB; with --large also for 220,000
// files of 1 KiB, and with --million for 1,000,000 files of 1 KiB, in folders
// of 1,000: the first backup and a full restore through the service (started
// anew in between), then with restic.
// A fourth case backs up a file of 1 GiB, writes 8 bytes of it in place
// and backs it up again: the bytes sent the second time.
// restic and borg run at the service's priorities (nice 10, best-effort I/O
// at its lowest level), so that a loaded machine slows them alike; every
// step starts after a sync, with nothing left to write back.
// Usage: service_backup_bench [--large] [--million] [--scale N]
// [--no-big-file] [--service-only] [--threads] (--scale divides the tree's
// counts, for a quick try; --no-big-file leaves the 512 MiB file out of the
// first tree; --service-only runs neither restic nor borg; --threads prints,
// for the first backups, where each thread of the service, the server, the
// daemon and restic spent its time; runs in machine roots of its own,
// removed afterwards)
#include "bench/bench_tree.h"
#include "bench/thread_times.h"
#include "tests/system/backup_machine_fixture.h"
#include "tests/system/backup_start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

bool large = false;
bool million = false;
bool bigFile = true;
bool others = true;
bool threads = false;
int scale = 1;

constexpr int kSteps = 4;
constexpr const char* kStepNames[kSteps] = {"first", "unchanged", "1% changed", "restore"};

struct Step {
    double seconds = 0;
    double processorSeconds = -1; // user and system, all threads
    double serverSeconds = -1;    // the reference server's processor time
    double daemonSeconds = -1;    // the change-tracking daemon's
    std::int64_t sent = -1;
    // From the start command to the first session's file list (the
    // deletions' sessions tell no events), for the service's backups.
    double firstSessionSeconds = -1;
    std::int32_t result = 0;
    long peakKiB = -1; // the process's peak memory over the step (VmHWM)
};

// A process's user and system time so far, all its threads.
double ProcessorSeconds(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    if (text.rfind(')') == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // utime and stime, the 14th and 15th fields, 12th and 13th after the name.
    for (int index = 0; index < 13 && fields >> field; ++index)
        if (index >= 11)
            ticks += std::strtol(field.c_str(), nullptr, 10);
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// Another program's step as printed.
Step Measurement(const Measured& measured)
{
    Step step;
    step.seconds = measured.seconds;
    step.processorSeconds = measured.processorSeconds;
    step.peakKiB = measured.peakKiB;
    return step;
}

// The service's own priorities (platform/process/process_priority.cpp),
// for the programs it is compared with.
std::vector<std::string> AtServicePriority(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"nice", "-n", "10", "ionice", "-c", "2", "-n", "7"});
    return arguments;
}

// Writes back what earlier steps and the tree's making left dirty, so that
// every step, of the service or of another program, starts with nothing
// queued for the disk: a first backup begun beside the write-back of a
// tree just made waited for it in each database commit.
void SettleDisk()
{
    sync();
}

// Runs a program in folder, with its output dropped.
Measured MeasureProgramIn(const std::string& folder, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{"sh", "-c", "cd \"$0\" && exec \"$@\"", folder};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return MeasureProgram(command);
}

class ServiceBackupBench : public BackupMachineTest {
protected:
    // restic's repository in the machine root, with its password and cache
    // set for every restic run after.
    std::string ResticRepository()
    {
        setenv("RESTIC_PASSWORD", "bench", 1);
        setenv("RESTIC_CACHE_DIR", root.Posix("restic-cache").c_str(), 1);
        return root.Posix("restic-repo");
    }

    // Rewrites every hundredth file but the big ones, from the round's
    // one on, with new random bytes of the same size.
    static void ChangeOnePercent(const Tree& tree, const TreeShape& shape, int round)
    {
        std::vector<char> buffer(1 << 20);
        for (int file = shape.bigFiles + round; file < tree.Count(); file += 100)
            WriteRandomFile(tree.Folder() + "/" + tree.Below(file), tree.Size(file),
                            std::uint64_t(round) * 1000000 + std::uint64_t(file), buffer);
    }

    // One backup through the service, from the start command that started
    // it to its end event.
    Step ServiceBackup(const ServiceClient& client)
    {
        BackupOutcome outcome;
        Step step;
        SettleDisk();
        const Step before = ProcessorsSoFar();
        ResetPeakMemory();
        std::chrono::steady_clock::time_point start;
        StartBackupWhenIdle(client, [this] { return Log(); }, &start);
        // A long step may keep the pipe quiet beyond a read's wait.
        while (!outcome.ended && waitpid(service, nullptr, WNOHANG) == 0)
            FollowBackup(client, outcome, [&](int code) {
                if (code == int(PipeMessageCode::FileListExchange) && step.firstSessionSeconds < 0)
                    step.firstSessionSeconds = Since(start);
                return false;
            });
        step.seconds = Since(start);
        EXPECT_TRUE(outcome.ended);
        EXPECT_TRUE(WaitForRunEnd());
        ProcessorsSince(before, step);
        step.sent = outcome.sent;
        step.result = outcome.result;
        step.peakKiB = PeakMemoryKiB();
        return step;
    }

    // A full restore of the tree's newest versions into a new folder, from
    // the start command to the run's end; checks that every file came.
    Step ServiceRestore(const ServiceClient& client, const Tree& tree)
    {
        Step step;
        SettleDisk();
        const Step before = ProcessorsSoFar();
        ResetPeakMemory();
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t id = BuildRestoreRequest(
            {.paths = wxArrayString(1, L"C:\\tree"), .sourcePrefix = L"C:\\tree\\", .targetFolder = L"C:\\restored\\"});
        EXPECT_GE(id, 0);
        EXPECT_TRUE(client.Send(PipeMessage(PipeMessageCode::RestoreStart, id)));
        // Taking a request of a million files may keep the pipe quiet
        // beyond a read's wait.
        while (ReadRun(client, PipeMessageCode::RestoreStop) == -1000 && waitpid(service, nullptr, WNOHANG) == 0) {
        }
        step.seconds = Since(start);
        ProcessorsSince(before, step);
        step.peakKiB = PeakMemoryKiB();
        EXPECT_TRUE(RestoresDb().GetRestoreStatus(id, step.result));
        const std::string restored = root.Posix("restored");
        for (int file = 0; file < tree.Count(); file += std::max(1, tree.Count() / 100)) {
            std::error_code error;
            EXPECT_EQ(std::filesystem::file_size(restored + "/" + tree.Below(file), error),
                      std::uintmax_t(tree.Size(file)))
                << tree.Below(file) << ": " << error.message();
        }
        return step;
    }

    // The processor times of the service, the server and the daemon so far.
    Step ProcessorsSoFar() const
    {
        Step step;
        step.processorSeconds = ProcessorSeconds(service);
        step.serverSeconds = ProcessorSeconds(server->Pid());
        step.daemonSeconds = daemon > 0 ? ProcessorSeconds(daemon) : 0;
        return step;
    }
    void ProcessorsSince(const Step& before, Step& step) const
    {
        const Step now = ProcessorsSoFar();
        step.processorSeconds = now.processorSeconds - before.processorSeconds;
        step.serverSeconds = now.serverSeconds - before.serverSeconds;
        step.daemonSeconds = now.daemonSeconds - before.daemonSeconds;
    }

    // The tests' fixture has the service log at its most verbose level,
    // each line flushed to disk; a user's service logs at its default one.
    void UseDefaultLogLevel()
    {
        wxRegKey options(GetSettingsRegistryPath() + L"\\options");
        ASSERT_TRUE(options.DeleteValue(L"loglevel"));
    }

    long PeakMemoryKiB() const
    {
        std::ifstream status("/proc/" + std::to_string(service) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0)
                return std::strtol(line.c_str() + 6, nullptr, 10);
        return -1;
    }

    // Starts the service's peak memory (VmHWM) anew from what it holds now.
    void ResetPeakMemory() const
    {
        std::ofstream clear("/proc/" + std::to_string(service) + "/clear_refs");
        clear << "5";
    }

    static void Print(const char* who, const char* step, const Step& result, double service)
    {
        std::printf("%-8s %-15s %9.2f s", who, step, result.seconds);
        if (result.processorSeconds >= 0)
            std::printf("  processor %7.2f s", result.processorSeconds);
        if (result.serverSeconds >= 0)
            std::printf("  server %6.2f s", result.serverSeconds);
        if (result.daemonSeconds >= 0 && result.processorSeconds > 0)
            std::printf("  daemon %5.2f s (%.1f%% of the service's)", result.daemonSeconds,
                        100 * result.daemonSeconds / result.processorSeconds);
        if (result.sent >= 0)
            std::printf("  %12lld bytes sent", static_cast<long long>(result.sent));
        if (result.firstSessionSeconds >= 0)
            std::printf("  first session at %.2f s", result.firstSessionSeconds);
        if (result.peakKiB >= 0)
            std::printf("  peak %4ld MiB", result.peakKiB >> 10);
        if (service > 0 && result.seconds > 0)
            std::printf("  service time / %s time %.2f", who, service / result.seconds);
        if (result.result != 0)
            std::printf("  ended with %d", result.result);
        std::printf("\n");
    }

    // The four steps with another program on a local repository: first,
    // unchanged, after a 1% change of the round's own, and the restore
    // into a new folder.
    void CompareWith(const char* program, const std::vector<std::string>& init,
                     const std::function<std::vector<std::string>(int)>& backup,
                     const std::function<std::vector<std::string>(const std::string&)>& restore, const Tree& tree,
                     const TreeShape& shape, int round, const Step (&service)[kSteps])
    {
        if (!Installed(program)) {
            std::printf("%-8s not installed\n", program);
            return;
        }
        ASSERT_TRUE(MeasureProgram(init).ok) << program;
        for (int step = 0; step < 3; ++step) {
            if (step == 2)
                ChangeOnePercent(tree, shape, round);
            ThreadTimes times;
            SettleDisk();
            const Measured measured = MeasureProgram(AtServicePriority(backup(step)), [&](pid_t pid) {
                if (threads && step == 0)
                    times.Start({{program, pid}});
            });
            ASSERT_TRUE(measured.ok) << program << " step " << step;
            Print(program, kStepNames[step], Measurement(measured), service[step].seconds);
            if (threads && step == 0) {
                times.Stop();
                times.Print(program);
            }
        }
        const std::string into = root.Posix(std::string(program) + "-restored");
        std::filesystem::create_directories(into);
        SettleDisk();
        const Measured measured = MeasureProgramIn(into, AtServicePriority(restore(into)));
        ASSERT_TRUE(measured.ok) << program << " restore";
        Print(program, kStepNames[3], Measurement(measured), service[3].seconds);
    }

    // The first backup through the service and the reference server's
    // processor time per file stored.
    Step FirstBackupWithPeak(const ServiceClient& client, const Tree& tree)
    {
        const Step first = ServiceBackup(client);
        Print("service", "first", first, 0);
        EXPECT_EQ(first.result, 0);
        std::printf("server %.1f us a file\n", 1e6 * first.serverSeconds / tree.Count());
        return first;
    }

    // The four steps through the service, then with restic and borg.
    void RunFourSteps(const TreeShape& shape);
    // A first backup and a full restore through the service, then with
    // restic, each with its peak memory.
    void FirstBackupAndRestore(const TreeShape& shape);
};

void ServiceBackupBench::RunFourSteps(const TreeShape& shape)
{
    const Tree tree(shape, root.Posix("tree"));
    MakeTree(tree);
    std::printf("tree: %d x %lld MiB, %d x 64 KiB, %d x 1 KiB, %d from empty to 8 MiB five folders deep; %lld bytes\n",
                shape.bigFiles, static_cast<long long>(shape.bigFileBytes >> 20), shape.mediumFiles,
                shape.smallFiles, shape.spreadFiles, static_cast<long long>(tree.Bytes()));
    UseDefaultLogLevel();
    StartService();
    const std::unique_ptr<ServiceClient> client = Connect();
    ASSERT_TRUE(client);

    const pid_t servicePid = service;
    Step service[kSteps];
    for (int step = 0; step < 3; ++step) {
        if (step == 2)
            ChangeOnePercent(tree, shape, 1);
        ThreadTimes times;
        if (threads && step == 0)
            times.Start({{"service", servicePid}, {"server", server->Pid()}, {"daemon", daemon}});
        service[step] = ServiceBackup(*client);
        Print("service", kStepNames[step], service[step], 0);
        if (threads && step == 0) {
            times.Stop();
            times.Print("service");
        }
        ASSERT_FALSE(HasFatalFailure());
        // Files a failed run left out go with the next one, before anything
        // counts as unchanged.
        for (int retry = 0; retry < 3 && service[step].result != 0; ++retry) {
            const Step rest = ServiceBackup(*client);
            Print("service", "rest", rest, 0);
            service[step].seconds += rest.seconds;
            service[step].processorSeconds += rest.processorSeconds;
            service[step].sent += rest.sent;
            service[step].result = rest.result;
            service[step].peakKiB = std::max(service[step].peakKiB, rest.peakKiB);
        }
        // The first run tells the change-tracking daemon what to watch after
        // its walk, so the second walks again: a third shows the runs after.
        if (step == 1)
            Print("service", "unchanged again", ServiceBackup(*client), 0);
    }
    service[3] = ServiceRestore(*client, tree);
    Print("service", kStepNames[3], service[3], 0);
    EXPECT_EQ(StopService(), 0);
    if (!others)
        return;

    const std::string restic = ResticRepository();
    CompareWith(
        "restic", {"restic", "-q", "-r", restic, "init"},
        [&](int) { return std::vector<std::string>{"restic", "-q", "-r", restic, "backup", tree.Folder()}; },
        [&](const std::string& into) {
            return std::vector<std::string>{"restic", "-q", "-r", restic, "restore", "latest", "--target", into};
        },
        tree, shape, 2, service);
    const std::string borg = root.Posix("borg-repo");
    setenv("BORG_PASSPHRASE", "bench", 1);
    setenv("BORG_BASE_DIR", root.Posix("borg-base").c_str(), 1);
    CompareWith(
        "borg", {"borg", "init", "-e", "repokey", borg},
        [&](int step) {
            return std::vector<std::string>{"borg", "create", borg + "::step" + std::to_string(step), tree.Folder()};
        },
        [&](const std::string&) { return std::vector<std::string>{"borg", "extract", borg + "::step2"}; }, tree,
        shape, 3, service);
}

void ServiceBackupBench::FirstBackupAndRestore(const TreeShape& shape)
{
    const Tree tree(shape, root.Posix("tree"));
    MakeTree(tree);
    std::printf("tree: %d x 1 KiB in %d folders\n", tree.Count(), (tree.Count() + 999) / 1000);
    UseDefaultLogLevel();
    StartService();
    std::unique_ptr<ServiceClient> client = Connect();
    ASSERT_TRUE(client);
    const Step first = FirstBackupWithPeak(*client, tree);
    // The restore in a service started anew: what the backup left in the
    // heap would count in its peak, which is to show the restore's own.
    client.reset();
    EXPECT_EQ(StopService(), 0);
    StartService();
    client = Connect();
    ASSERT_TRUE(client);
    const Step restore = ServiceRestore(*client, tree);
    Print("service", kStepNames[3], restore, 0);
    EXPECT_EQ(restore.result, 0);
    EXPECT_EQ(StopService(), 0);
    if (!others || !Installed("restic"))
        return;
    const std::string restic = ResticRepository();
    ASSERT_TRUE(MeasureProgram({"restic", "-q", "-r", restic, "init"}).ok);
    SettleDisk();
    const Measured backup = MeasureProgram(AtServicePriority({"restic", "-q", "-r", restic, "backup", tree.Folder()}));
    ASSERT_TRUE(backup.ok);
    Print("restic", kStepNames[0], Measurement(backup), first.seconds);
    const std::string into = root.Posix("restic-restored");
    std::filesystem::create_directories(into);
    SettleDisk();
    const Measured restored =
        MeasureProgramIn(into, AtServicePriority({"restic", "-q", "-r", restic, "restore", "latest", "--target", into}));
    ASSERT_TRUE(restored.ok);
    Print("restic", kStepNames[3], Measurement(restored), restore.seconds);
}

TEST_F(ServiceBackupBench, TwentyTwoThousandFiles)
{
    RunFourSteps({"22,001 files", bigFile ? 1 / scale : 0, 2000 / scale, 20000 / scale});
}

TEST_F(ServiceBackupBench, HundredThousandFilesInDeepFolders)
{
    RunFourSteps({"100,000 files", 1, 0, 0, 99999 / scale, std::int64_t(1) << 30});
}

// A file of 1 GiB backed up, then 8 bytes of it written in place: the
// second run's bytes sent against the file's size.
TEST_F(ServiceBackupBench, EightBytesChangedInAGibibyteFile)
{
    constexpr std::int64_t kSize = std::int64_t(1) << 30;
    const std::string path = root.Posix("tree/big.bin");
    std::filesystem::create_directories(root.Posix("tree"));
    std::vector<char> buffer(1 << 20);
    WriteRandomFile(path, kSize, 48, buffer);
    UseDefaultLogLevel();
    StartService();
    const std::unique_ptr<ServiceClient> client = Connect();
    ASSERT_TRUE(client);
    const Step first = ServiceBackup(*client);
    Print("service", "first", first, 0);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(kSize / 2 + 1000);
        file.write("8 bytes!", 8);
    }
    const Step changed = ServiceBackup(*client);
    Print("service", "8 bytes", changed, 0);
    std::printf("bytes sent for 8 changed bytes: %.4f %% of the file\n", 100.0 * double(changed.sent) / double(kSize));
    EXPECT_EQ(StopService(), 0);
}

TEST_F(ServiceBackupBench, PeakMemoryForTwoHundredTwentyThousandFiles)
{
    if (!large)
        GTEST_SKIP() << "with --large only";
    FirstBackupAndRestore({"220,000 files", 0, 0, 220000 / scale});
}

TEST_F(ServiceBackupBench, PeakMemoryForAMillionFiles)
{
    if (!million)
        GTEST_SKIP() << "with --million only";
    FirstBackupAndRestore({"1,000,000 files", 0, 0, 1000000 / scale});
}

} // namespace

int main(int argc, char** argv)
{
    // Each line as it comes: a run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    testing::InitGoogleTest(&argc, argv);
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--large") == 0)
            large = true;
        else if (std::strcmp(argv[index], "--million") == 0)
            million = true;
        else if (std::strcmp(argv[index], "--no-big-file") == 0)
            bigFile = false;
        else if (std::strcmp(argv[index], "--service-only") == 0)
            others = false;
        else if (std::strcmp(argv[index], "--threads") == 0)
            threads = true;
        else if (std::strcmp(argv[index], "--scale") == 0 && index + 1 < argc)
            scale = std::max(1, std::atoi(argv[++index]));
    }
    return RUN_ALL_TESTS();
}
