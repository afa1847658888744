// The service killed with SIGKILL at seeded random moments of backup runs:
// each trial changes the tree, starts a run, kills the service a random
// delay after a chosen event of the run (the trials go round every stage),
// starts it again and runs another backup. That run completes; the server
// holds each version of each path, in order (nothing accepted lost, and a
// version twice only where a taken session is sent again); no temporary file of the runs is left; and at the end the
// newest versions restore byte-exact with their times.
#include "tests/system/backup_machine_fixture.h"

#include <random>
#include <set>
#include <utime.h>

namespace {

constexpr unsigned kSeed = 2027;
// Twenty trials in four tests of five, each well inside a test's time
// limit on a loaded machine.
constexpr int kTrialsPerTest = 5;
constexpr std::int64_t kFirstModificationTime = 1500000000;

// The events after which a trial kills, in the order a run of a few changed
// files sends them: start, syncing, scanning, selecting, checking states,
// listing, totals, preparing a file, preparation over, the send session,
// the file-list exchange, sending a file, waiting for acknowledgements, the
// session's end, and the run's end.
// A run that does not send a trial's event (no scan, nothing to prepare) is
// killed at the first event of a later stage.
const int kKillAfter[] = {0, 5, 3, 4, 8, 9, 10, 11, 36, 34, 24, 13, 39, 35, 1};

// The parameter is the number of a test's first trial.
class KillTrialsTest : public BackupMachineTest, public ::testing::WithParamInterface<int> {
protected:
    // Writes a new version of the tree's file with a modification time of
    // its own, and expects it on the server after the next completed run.
    void WriteVersion(const std::string& name, const std::string& bytes)
    {
        root.WriteFile("tree/" + name, bytes);
        const std::int64_t time = kFirstModificationTime + ++versionCount;
        const utimbuf times{time_t(time), time_t(time)};
        ASSERT_EQ(utime(root.Posix("tree/" + name).c_str(), &times), 0);
        pending[name] = {0, time, std::int64_t(bytes.size())};
    }

    void Delete(const std::string& name)
    {
        ASSERT_TRUE(std::filesystem::remove(root.Posix("tree/" + name)));
        pending[name] = {0, 0, -1};
    }

    std::string RandomBytes(size_t size)
    {
        std::string bytes(size, '\0');
        for (char& byte : bytes)
            byte = char(random());
        return bytes;
    }

    // Small files, block-boundary sizes and one of 1 MiB.
    void MakeTree()
    {
        const size_t sizes[] = {0, 1, 4095, 4096, 4097, 65536, 100000};
        for (size_t size : sizes)
            WriteVersion("size-" + std::to_string(size), RandomBytes(size));
        for (int index = 0; index < 20; ++index)
            WriteVersion("small/f" + std::to_string(index), RandomBytes(1000 + 100 * index));
        WriteVersion("big", RandomBytes(1 << 20));
    }

    // A few files rewritten, the big one edited in the middle every third
    // trial, one file added and, once in a test, the one added before
    // deleted.
    void ChangeTree(int trial)
    {
        for (int change = 0; change < 3; ++change) {
            const std::string name = "small/f" + std::to_string(random() % 20);
            WriteVersion(name, RandomBytes(500 + random() % 20000));
        }
        if (trial % 3 == 0) {
            std::string big = root.ReadFile("tree/big");
            const std::string edit = RandomBytes(10000);
            big.replace(big.size() / 2 + size_t(trial) * 4096, edit.size(), edit);
            WriteVersion("big", big);
        }
        WriteVersion("added/n" + std::to_string(trial), RandomBytes(random() % 9000));
        if (trial % kTrialsPerTest == 3)
            Delete("added/n" + std::to_string(trial - 1));
    }

    // The versions of a completed run join the expected ones.
    void Accepted()
    {
        for (const auto& [name, version] : pending)
            expected[name].push_back(version);
        pending.clear();
    }

    // The pending versions the servers hold already (a deletion by mtime 0).
    void NoteVersionsTakenFromKilledRun()
    {
        std::map<std::string, std::vector<ServerVersion>> versions = ServerVersions();
        for (const auto& [name, version] : pending) {
            const std::vector<ServerVersion>& held = versions[ServerPath(name)];
            if (!held.empty() && (held.back().size < 0) == (version.size < 0) &&
                (version.size < 0 || held.back().mtime == version.mtime))
                takenFromKilledRun.insert({name, version.size < 0 ? held.back().mtime : version.mtime});
        }
    }

    // The server's name of a file of the tree.
    static std::string ServerPath(const std::string& name)
    {
        std::string path = "C:\\tree\\" + name;
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }

    // Each path of the tree holds on the server exactly the versions
    // expected, in order: a deletion, or a version with its own
    // modification time. (The sizes the server keeps are those of the
    // enciphered content.) A version the servers took from the killed run
    // is not in the service's records yet: the next run sends it again
    // (a new file, or a rebase "due to manifest rollback"), so that one
    // may be held twice in a row.
    void ExpectServerVersions()
    {
        std::map<std::string, std::vector<ServerVersion>> versions = ServerVersions();
        for (const auto& [name, wanted] : expected) {
            const std::string path = ServerPath(name);
            std::vector<ServerVersion> held;
            for (const ServerVersion& version : versions[path]) {
                if (!held.empty() && takenFromKilledRun.count({name, version.mtime}) &&
                    (version.size < 0) == (held.back().size < 0) && version.mtime == held.back().mtime)
                    std::printf("%s: version %zu sent again\n", path.c_str(), held.size() - 1);
                else
                    held.push_back(version);
            }
            ASSERT_EQ(held.size(), wanted.size()) << path;
            for (size_t index = 0; index < held.size(); ++index) {
                const bool deleted = wanted[index].size < 0;
                EXPECT_EQ(held[index].size < 0, deleted) << path << " version " << index;
                if (!deleted) {
                    EXPECT_EQ(held[index].mtime, wanted[index].mtime) << path << " version " << index;
                }
            }
        }
    }

    // Whether the server holds the newest expected version of every path.
    bool NewestVersionsHeld()
    {
        std::map<std::string, std::vector<ServerVersion>> versions = ServerVersions();
        for (const auto& [name, wanted] : expected) {
            const std::vector<ServerVersion>& held = versions[ServerPath(name)];
            if (held.empty() || (held.back().size < 0) != (wanted.back().size < 0) ||
                (wanted.back().size >= 0 && held.back().mtime != wanted.back().mtime))
                return false;
        }
        return true;
    }

    // Nothing of the runs is left in the service's temporary folder or as
    // the run's simple.map.
    void ExpectNoStaleFiles() const
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Posix("tmp")))
            if (!entry.is_directory() && entry.path().filename() != ".keep")
                ADD_FAILURE() << "left behind: " << entry.path();
        EXPECT_FALSE(std::filesystem::exists(root.Posix("var/lib/vantor/simple.map")));
    }

    std::map<std::string, ServerVersion> pending;
    std::map<std::string, std::vector<ServerVersion>> expected;
    // (name, mtime) of each version the servers took from a killed run.
    std::set<std::pair<std::string, std::int64_t>> takenFromKilledRun;
    int versionCount = 0;
};

TEST_P(KillTrialsTest, ARunKilledAtAnyMomentLeavesNothingLostOrDuplicatedAndTheNextRunCompletes)
{
    const int firstTrial = GetParam();
    srandom(kSeed + unsigned(firstTrial));
    std::mt19937 moments(kSeed + unsigned(firstTrial));
    MakeTree();
    StartService();
    std::unique_ptr<ServiceClient> client = Connect();
    ASSERT_TRUE(client);
    BackupOutcome first = RunBackup(*client);
    ASSERT_TRUE(first.ended);
    ASSERT_EQ(first.result, 0);
    Accepted();
    ASSERT_NO_FATAL_FAILURE(ExpectServerVersions());

    for (int trial = firstTrial; trial < firstTrial + kTrialsPerTest; ++trial) {
        const size_t stage = size_t(trial) % std::size(kKillAfter);
        const int killAfter = kKillAfter[stage];
        const int delayMs = int(moments() % 40);
        SCOPED_TRACE("trial " + std::to_string(trial) + ": killed " + std::to_string(delayMs) +
                     " ms after event " + std::to_string(killAfter));
        ChangeTree(trial);

        client->Send(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(0)));
        BackupOutcome killed;
        FollowBackup(*client, killed, [&](int code) {
            const int* found = std::find(std::begin(kKillAfter), std::end(kKillAfter), code);
            return found != std::end(kKillAfter) && size_t(found - std::begin(kKillAfter)) >= stage;
        });
        ASSERT_FALSE(killed.events.empty()) << "the run did not start";
        std::printf("trial %d: killed %d ms after event %d%s\n", trial, delayMs, killed.events.back(),
                    killed.ended ? " (the run had ended)" : "");
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        client.reset();
        kill(service, SIGKILL);
        WaitProgram(service, errorPipe);
        service = -1;
        NoteVersionsTakenFromKilledRun();

        StartService();
        client = Connect();
        ASSERT_TRUE(client);
        const BackupOutcome next = RunBackup(*client);
        ASSERT_TRUE(next.ended);
        ASSERT_EQ(next.result, 0);
        Accepted();
        // A patch the server refuses ("Bad patch detected") is sent in full
        // by the next run.
        if (!NewestVersionsHeld()) {
            std::printf("trial %d: a version went by the next run\n", trial);
            ASSERT_EQ(RunBackup(*client).result, 0);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectServerVersions());
        ExpectNoStaleFiles();
    }
    // A kill that lands after the run's end (a fast machine, a short
    // delay) is a trial of a stopped service as good as any: how many do
    // depends on the machine's speed, so it is only printed.

    wxArrayString tree;
    tree.Add(L"C:\\tree");
    const auto [id, result] = Restore(*client, tree, NewestBackupTime(), L"C:\\tree\\", L"C:\\restored\\");
    ASSERT_GT(id, 0);
    EXPECT_EQ(result, 0);
    ExpectSameTree("tree", "restored");
    EXPECT_EQ(StopService(), 0);
}

INSTANTIATE_TEST_SUITE_P(TwentyTrials, KillTrialsTest,
                         ::testing::Values(0, kTrialsPerTest, 2 * kTrialsPerTest, 3 * kTrialsPerTest));

} // namespace
