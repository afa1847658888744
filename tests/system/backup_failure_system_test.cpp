// How a backup run of the running service ends when the user stops it
// while the servers hold back their answer to a batch or their handshake,
// when the servers refuse the user's key, and when they stop answering:
// the result reaches event 1 and the history row. A full disk under the
// prepared shares fails the run too, and a client key others may read ends
// it as a fault of the client's own files.
#include "runtime/settings/user_key.h"
#include "runtime/results/result_codes.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/small_file_system.h"
#include "tests/support/wait_until.h"
#include "tests/system/backup_service_fixture.h"

#include <random>

namespace {

using BackupFailureTest = BackupServiceTest;

TEST_F(BackupFailureTest, AStopDuringSendingAndARefusedKeyEndTheRunWithTheirCodes)
{
    root.WriteFile("data/a.txt", std::string(10000, 'a'));
    ASSERT_TRUE(SetEncryptionType(1));
    ASSERT_TRUE(SetUserKey(BytesOf("a user key of the test")));
    ASSERT_NO_FATAL_FAILURE(StartAll());
    const struct {
        const char* name;
        const char* accountFields;
        const char* hooks;
        // The server's line once the run waits for it, where the test stops it.
        const char* stopWhenSeen;
        std::int32_t result;
    } cases[] = {
        {"a stop while a batch is sent", "", R"({"stall": true})", "STALLED", CancelCode::User},
        {"a stop while the handshake stalls", "", R"({"silent_handshake": true})", "SILENT CONNECTION",
         CancelCode::User},
        {"0x80000018 deletes the user key", R"(, "refuse": {"machine_get_info": "MISMATCHED KEY"})", "{}", nullptr,
         ResultCode::EncryptionKeyMismatch},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        server->Write("accounts.json", "{\"accounts\": [{\"user\": \"" +
                                           std::string(GetQualifiedUsername().utf8_str()) +
                                           "\", \"password\": \"secret\"" + test.accountFields + "}]}");
        server->Write("data.json", test.hooks);
        // A stop only asks: the stopped agent ends just after its event,
        // and a start before that finds it still running.
        EXPECT_TRUE(WaitUntil([&] {
            const size_t started = LogCount("Starting backup:");
            const size_t refused = LogCount("while already running");
            EXPECT_TRUE(client->Send(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(0))));
            EXPECT_TRUE(WaitUntil([&] {
                return LogCount("Starting backup:") > started || LogCount("while already running") > refused;
            }));
            return LogCount("Starting backup:") > started;
        }));
        if (test.stopWhenSeen) {
            ASSERT_TRUE(server->WaitForOutput(test.stopWhenSeen));
            EXPECT_TRUE(client->Send(PipeMessage(PipeMessageCode::BackupStop)));
        }
        EXPECT_EQ(ReadRun(PipeMessageCode::BackupStop), test.result);
        EXPECT_EQ(LastHistoryRow().first, test.result);
    }
    DeleteSettingsSections();
    BF_KEY schedule;
    EXPECT_FALSE(GetUserKey(&schedule, nullptr));
}

// A key others may read is the client's own fault: the run says so, not
// that the servers' certificate or the clock is wrong.
TEST_F(BackupFailureTest, AClientKeyOthersMayReadEndsTheRunAsALocalKeyProblem)
{
    root.WriteFile("data/a.txt", "a");
    ASSERT_EQ(chmod(root.Posix("etc/vantor/client.key").c_str(), 0644), 0);
    ASSERT_NO_FATAL_FAILURE(StartAll());
    const std::int32_t result = Backup();
    EXPECT_EQ(result, ResultCode::ClientCredentialsUnusable);
    EXPECT_EQ(LastHistoryRow().first, ResultCode::ClientCredentialsUnusable);
    EXPECT_NE(Log().find("Failed trusted certificate load, phase 7 (error 5: Access is denied.)"), std::string::npos);
    EXPECT_EQ(GetResultDescriptionId(result), 1880u);
}

TEST_F(BackupFailureTest, AFullDiskUnderThePreparedFilesEndsTheRunWithAFailure)
{
    std::mt19937 random(48);
    std::string noise(3 << 20, '\0');
    for (char& byte : noise)
        byte = char(random());
    root.WriteFile("data/large.bin", noise);
    root.WriteFile("data/small.txt", "small");
    SmallFileSystem disk;
    if (!disk.Mount(root.Posix("tmp"), "256k"))
        GTEST_SKIP() << SmallFileSystem::kSkipReason;
    ASSERT_NO_FATAL_FAILURE(StartAll());
    EXPECT_TRUE(client->Send(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(0))));
    EXPECT_EQ(ReadRun(PipeMessageCode::BackupStop), ResultCode::FilesNotPrepared);
    EXPECT_EQ(LastHistoryRow().first, ResultCode::FilesNotPrepared);
    EXPECT_NE(Log().find("Failed to prepare file for backup: C:\\data\\large.bin"), std::string::npos);
    EXPECT_EQ(StopService(), 0);
}

// The servers stored the batch; the manifest cannot take it. The next run,
// with room again, finds the manifest out of step and completes.
TEST_F(BackupFailureTest, AFullDiskWhenTheServersTookTheBatchEndsTheRunWithAFailure)
{
    root.WriteFile("data/a.txt", std::string(10000, 'a'));
    SmallFileSystem disk;
    if (!disk.Mount(root.Posix("var/lib/vantor"), "64m"))
        GTEST_SKIP() << SmallFileSystem::kSkipReason;
    ASSERT_NO_FATAL_FAILURE(StartAll());
    server->Write("data.json", R"({"hold_commit": true})");
    EXPECT_TRUE(client->Send(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(0))));
    ASSERT_TRUE(server->WaitForOutput("COMMIT HELD"));
    ASSERT_TRUE(disk.Fill());
    server->Write("data.json", "{}");
    EXPECT_EQ(ReadRun(PipeMessageCode::BackupStop), ResultCode::WriteFailed);

    std::filesystem::remove(root.Posix("var/lib/vantor/filler"));
    EXPECT_EQ(Backup(), 0);
    EXPECT_EQ(LastHistoryRow().first, 0);
    EXPECT_EQ(StopService(), 0);
}

// A server that stops answering, at the handshake of the run's first
// connection or after the upload, ends the run with its own result after
// that one wait (its bound made short here): the run asks it nothing more.
TEST_F(BackupFailureTest, ASilentServerEndsTheRunAfterOneWait)
{
    root.WriteFile("data/a.txt", std::string(10000, 'a'));
    {
        const ScopedEnvironmentVariable shortBound("VANTOR_SERVER_WAIT_MS", "2000");
        ASSERT_NO_FATAL_FAILURE(StartAll());
    }
    const struct {
        const char* hooks;
        // The first word of the server's line for each silent wait.
        const char* seen;
    } silences[] = {
        {R"({"silent_handshake": true})", "SILENT"},
        {R"({"stall_acks": true})", "ACKS"},
    };
    for (const auto& silence : silences) {
        SCOPED_TRACE(silence.hooks);
        server->Write("data.json", silence.hooks);
        const int before = server->Count(silence.seen);
        EXPECT_EQ(Backup(), ResultCode::ServerSilent);
        EXPECT_EQ(server->Count(silence.seen), before + 1);
        EXPECT_EQ(LastHistoryRow().first, ResultCode::ServerSilent);
    }
    EXPECT_EQ(LogCount("The servers stopped answering; the backup ends rather than wait for them again."), 2u);
    server->Write("data.json", "{}");
    EXPECT_EQ(Backup(), 0);
    EXPECT_EQ(StopService(), 0);
}

// A server that takes the upload and never answers holds the run for its
// whole limit: the wait is logged once a minute, and a stop ends it at once.
TEST_F(BackupFailureTest, AWaitForAcknowledgementsIsLoggedEveryMinuteAndAStopEndsIt)
{
    root.WriteFile("data/a.txt", std::string(10000, 'a'));
    ASSERT_NO_FATAL_FAILURE(StartAll());
    server->Write("data.json", R"({"stall_acks": true})");
    EXPECT_TRUE(client->Send(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(0))));
    ASSERT_TRUE(server->WaitForOutput("ACKS STALLED"));
    // The file and the service's own files of the run.
    const std::string line = "uploaded files (1 min so far).";
    for (int waited = 0; waited < 1200 && Log().find(line) == std::string::npos; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(Log().find(line), std::string::npos);
    EXPECT_TRUE(client->Send(PipeMessage(PipeMessageCode::BackupStop)));
    EXPECT_EQ(ReadRun(PipeMessageCode::BackupStop), CancelCode::User);
    EXPECT_EQ(StopService(), 0);
}

} // namespace
