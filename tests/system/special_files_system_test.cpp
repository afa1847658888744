// Pipes, sockets and device nodes in a backed-up folder, through the
// running service: the scan lists none of them, the backup ends with result
// 0 and the servers hold the folder's plain file only; a stop during the
// run that follows still ends it.
#include "tests/support/special_files.h"
#include "tests/system/backup_machine_fixture.h"

namespace {

using SpecialFilesTest = BackupMachineTest;

TEST_F(SpecialFilesTest, APipeASocketAndADeviceAreSkippedAndTheBackupEnds)
{
    root.WriteFile("tree/plain.txt", "plain");
    const SpecialFiles special(root.Posix("tree"));

    StartService();
    client = Connect();
    ASSERT_TRUE(client);
    EXPECT_EQ(Backup(), 0);
    const auto versions = ServerVersions();
    EXPECT_EQ(versions.count("C:\\tree\\plain.txt"), 1u);
    for (const char* name : SpecialFiles::kNames) {
        EXPECT_EQ(versions.count(std::string("C:\\tree\\") + name), 0u) << name;
        EXPECT_NE(Log().find(std::string("Skipping C:\\tree\\") + name + ": a pipe, socket or device"),
                  std::string::npos)
            << name;
    }

    // A stop while the next run prepares a file of its own ends it.
    root.WriteFile("tree/large.bin", std::string(64 << 20, 'l'));
    StartBackupWhenIdle(*client, [this] { return Log(); });
    BackupOutcome outcome;
    FollowBackup(*client, outcome, [](int code) { return code == int(PipeMessageCode::PreparingFile); });
    if (!outcome.ended) {
        EXPECT_TRUE(client->Send(PipeMessage(PipeMessageCode::BackupStop)));
        FollowBackup(*client, outcome, [](int) { return false; });
    }
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(StopService(), 0);
}

} // namespace
