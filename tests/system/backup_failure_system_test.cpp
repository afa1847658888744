// How a backup run of the running service ends when the user stops it
// while the servers hold back their answer to a batch, and when the
// servers refuse the user's key: the result reaches event 1 and the
// history row.
#include "runtime/settings/user_key.h"
#include "tests/support/wait_until.h"
#include "tests/system/backup_service_fixture.h"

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
        bool stopWhenStalled;
        std::int32_t result;
    } cases[] = {
        {"a stop while a batch is sent", "", R"({"stall": true})", true, CancelCode::User},
        {"0x80000018 deletes the user key", R"(, "refuse": {"machine_get_info": "MISMATCHED KEY"})", "{}", false,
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
        if (test.stopWhenStalled) {
            ASSERT_TRUE(server->WaitForOutput("STALLED"));
            EXPECT_TRUE(client->Send(PipeMessage(PipeMessageCode::BackupStop)));
        }
        EXPECT_EQ(ReadRun(PipeMessageCode::BackupStop), test.result);
        EXPECT_EQ(LastHistoryRow().first, test.result);
    }
    DeleteSettingsSections();
    BF_KEY schedule;
    EXPECT_FALSE(GetUserKey(&schedule, nullptr));
}

} // namespace
