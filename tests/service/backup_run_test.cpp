#define OPENSSL_SUPPRESS_DEPRECATED
// The backup run against the reference server and a simulated filter
// driver, with its deciding stages stood in for: the failure cases end
// with their codes, every run sends event 0 first and event 1 with the
// result last, and the history row holds the result.
#include "net/reply_codes.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "service/agents/backup_run.h"
#include "service/app/backup_privileges.h"
#include "stores/manifest/manifest_files.h"
#include "tests/service/data_session_fixture.h"
#include "tests/service/filter/filter_device_simulator.h"
#include "tests/support/base_library_environment.h"

#include <wx/wxsqlite3.h>

#include <chrono>
#include <memory>
#include <regex>

namespace {

class BackupRunTest : public DataPathTest {
protected:
    void SetUp() override
    {
        DataPathTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(SetUpServiceAccount());
        ASSERT_TRUE(SetEncryptionType(0));
        EnableBackupPrivileges();
    }

    // Stages that record whether a file was read, and decide that
    // nothing is to be sent.
    BackupRunStages NothingChanged()
    {
        BackupRunStages stages;
        stages.synchronizeManifest = [](ServerConnection&, ManifestPtr& manifest, StatusQueue*) {
            manifest = OpenManifest(wxString(), false);
            return manifest && manifest->IsOpen() ? 0 : -22;
        };
        stages.listFiles = [this](ConfigurationStore&, ScanCache&, ChangesDb&, std::int64_t, const RunSnapshotFiles&,
                                  NameKeySet&, SnapshotPathMap&) {
            ++filesRead;
            return simpleMapWritten;
        };
        stages.reconcile = [](const ReconciliationInput&, SqliteManifest&, FileStateDb&, HistoryEntry&,
                              ReconciliationOutput&) { return true; };
        stages.createPreparation = [](PrepareFilesInput) { return std::unique_ptr<wxThread>(); };
        return stages;
    }

    std::int32_t RunBackup(BackupRunStages stages)
    {
        BackupRun run(&events, &events, 1, 0, [] { return 0; }, std::move(stages));
        return run.Run();
    }

    std::int32_t LastHistoryResult()
    {
        wxSQLite3Database database;
        database.Open(wxString::FromUTF8(root.Posix("var/lib/vantor/state.dat")));
        return database.ExecuteScalar("SELECT result FROM history ORDER BY backup_id DESC LIMIT 1");
    }

    StatusQueue events;
    int filesRead = 0;
    bool simpleMapWritten = true;
};

// A preparation with nothing to prepare.
class EmptyPreparation : public wxThread {
public:
    explicit EmptyPreparation(PreparedFileQueue& queue) : wxThread(wxTHREAD_JOINABLE), queue(queue) {}

private:
    ExitCode Entry() override
    {
        queue.MarkFinished();
        return nullptr;
    }
    PreparedFileQueue& queue;
};

TEST_F(BackupRunTest, WithoutTheChangeTrackingDaemonTheRunEndsWithMinus32)
{
    BackupRunStages stages = NothingChanged();
    stages.deviceRetryWait = std::chrono::milliseconds(1);
    EXPECT_EQ(RunBackup(std::move(stages)), ResultCode::FilterDriverMissing);
    const std::vector<int> codes = PlainEventCodes(events);
    EXPECT_EQ(codes, (std::vector<int>{int(PipeMessageCode::BackupStart), int(PipeMessageCode::SendSessionStart),
                                       int(PipeMessageCode::BackupStop)}));
    EXPECT_EQ(LastHistoryResult(), ResultCode::FilterDriverMissing);
    EXPECT_EQ(filesRead, 0);
    // No network monitor runs here: the forms without its flags.
    const std::string log = LogText();
    EXPECT_TRUE(std::regex_search(log, std::regex("Starting backup: 1 -?\\d+\r\n"))) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("Finished backup with code: 0xffffffe0 -?\\d+\r\n"))) << log;
}

TEST_F(BackupRunTest, FailureCasesEndWithTheirCodes)
{
    FilterDeviceSimulator driver;
    const struct {
        const char* name;
        const char* config;
        std::int32_t result;
        int filesRead;
    } cases[] = {
        {"update required before any file is read", R"({"update_required": "1"})",
         ResultCode::ClientUpgradeRequired, 0},
        {"nothing changed and a recent simple.map", "{}", ResultCode::Ok, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        server->Write("config.json", test.config);
        SetLastSimpleMap(wxDateTime::Now());
        filesRead = 0;
        EXPECT_EQ(RunBackup(NothingChanged()), test.result);
        EXPECT_EQ(filesRead, test.filesRead);
        const std::vector<int> codes = PlainEventCodes(events);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), int(PipeMessageCode::BackupStart));
        EXPECT_EQ(codes.back(), int(PipeMessageCode::BackupStop));
        // Nothing is prepared or sent.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), int(PipeMessageCode::FragmentSendEnd)), 0);
        EXPECT_EQ(LastHistoryResult(), test.result);
    }
}

// An old simple.map makes the run upload a new one, and only an upload
// that happened is recorded.
TEST_F(BackupRunTest, OnlyAWrittenSimpleMapCountsAsUploaded)
{
    FilterDeviceSimulator driver;
    server->Write("config.json", "{}");
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written);
        const wxDateTime old = wxDateTime::Now() - wxTimeSpan::Days(400);
        SetLastSimpleMap(old);
        simpleMapWritten = written;
        BackupRunStages stages = NothingChanged();
        stages.createPreparation = [](PrepareFilesInput input) {
            return std::unique_ptr<wxThread>(new EmptyPreparation(input.queue));
        };
        EXPECT_EQ(RunBackup(std::move(stages)), ResultCode::Ok);
        EXPECT_EQ(GetLastSimpleMap().IsEqualUpTo(old, wxTimeSpan::Seconds(2)), !written);
    }
}

} // namespace
