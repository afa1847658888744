/*
 * Runs a BackupRun from start to result and compares the code it returns with the newest history
 * row and the queued events. NothingChanged supplies the stages of an uneventful run; a test
 * replaces single ones before they are moved into the run, as they cannot be changed afterwards.
 * The table's tests run on a RunThread, because their stages ask for a stop through that thread,
 * and read its result after joining it. The define has to precede the includes, since OpenSSL's
 * headers read it and BF_KEY, used below, is among the deprecated types.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
// The backup run against the reference server and a simulated filter
// driver, with its deciding stages stood in for: the failure cases end
// with their codes, every run sends event 0 first and event 1 with the
// result last, and the history row holds the result. Each decision the run
// makes on a server's answer, a setting, a stage's outcome or a stop is a
// row of one table.
#include "net/reply_codes.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "service/agents/backup_run.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/user_key.h"
#include "runtime/system/volume_map.h"
#include "runtime/threads/stop_utils.h"
#include "runtime/threads/stoppable_thread.h"
#include "service/app/backup_privileges.h"
#include "stores/manifest/manifest_files.h"
#include "tests/service/data_session_fixture.h"
#include "tests/service/filter/filter_device_simulator.h"
#include "tests/support/base_library_environment.h"
#include "tests/support/settings_writes.h"
#include "tests/support/volume_fixture.h"
#include "tests/support/wait_until.h"
#include "tests/vss/vss_fixture.h"

#include <wx/wxsqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>

namespace {

// Prepares an account and settings with which a run meets no obstacle of its own, so that a test's
// result comes from the one thing it changes.
class BackupRunTest : public DataPathTest {
protected:
    void SetUp() override
    {
        DataPathTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(SetUpServiceAccount());
        // Type 0 lets the runs do without a user key. With type 1 and no key a run ends with
        // NoEncryptionKey, as a row of the table shows.
        ASSERT_TRUE(SetEncryptionType(0));
        EnableBackupPrivileges();
    }

    // Stages that record whether a file was read, and decide that
    // nothing is to be sent.
    BackupRunStages NothingChanged()
    {
        BackupRunStages stages;
        // Opens the local manifest without asking the servers. The run goes on only with 0, so a
        // manifest that did not open has to give a failure and not an empty pointer with success.
        stages.synchronizeManifest = [](ServerConnection&, ManifestPtr& manifest, StatusQueue*) {
            manifest = OpenManifest(wxString(), false);
            return manifest && manifest->IsOpen() ? 0 : -22;
        };
        // Captures the fixture, so the stages must not outlive the test. The counter tells whether
        // and how often a run got this far, and the returned flag says whether a simple.map was
        // written.
        stages.listFiles = [this](ConfigurationStore&, ScanCache&, ChangesDb&, std::int64_t, const RunSnapshotFiles&,
                                  NameKeySet&, SnapshotPathMap&) {
            ++filesRead;
            return simpleMapWritten;
        };
        // True means that the file states were stored. The output stays untouched, so no file is
        // handed on to be prepared.
        stages.reconcile = [](const ReconciliationInput&, SqliteManifest&, FileStateDb&, HistoryEntry&,
                              ReconciliationOutput&) { return true; };
        // Gives no thread at all. A test whose run has something to upload, be it only a
        // simple.map, puts a preparation of its own here.
        stages.createPreparation = [](PrepareFilesInput) { return std::unique_ptr<wxThread>(); };
        return stages;
    }

    // Runs on the calling thread, so a stage has no RunThread to stop here. Both queue parameters
    // get the same queue, which puts all events into one sequence, and the cancel code is fixed at
    // 0.
    std::int32_t RunBackup(BackupRunStages stages)
    {
        BackupRun run(&events, &events, 1, 0, [] { return 0; }, std::move(stages));
        return run.Run();
    }

    // Reads the database through a connection of its own. The highest backup_id is the latest run,
    // so call this only after the run has returned.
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
    // Joinable, so that its owner can wait for the end and read the exit code.
    explicit EmptyPreparation(PreparedFileQueue& queue) : wxThread(wxTHREAD_JOINABLE), queue(queue) {}

private:
    ExitCode Entry() override
    {
        // Marks the end of the queue even though nothing was put in, so that its reader does not
        // wait for a file that never comes.
        queue.MarkFinished();
        return nullptr;
    }
    // Only a reference: the queue has to live until this thread has been joined.
    PreparedFileQueue& queue;
};

// No FilterDeviceSimulator is created here, which is what makes the driver missing.
TEST_F(BackupRunTest, WithoutTheChangeTrackingDaemonTheRunEndsWithMinus32)
{
    BackupRunStages stages = NothingChanged();
    // Shortens the pause between attempts to reach the device, so that the test does not sit
    // through the usual one.
    stages.deviceRetryWait = std::chrono::milliseconds(1);
    EXPECT_EQ(RunBackup(std::move(stages)), ResultCode::FilterDriverMissing);
    const std::vector<int> codes = PlainEventCodes(events);
    // The full sequence is compared, so an additional event in between fails the test too.
    EXPECT_EQ(codes, (std::vector<int>{int(PipeMessageCode::BackupStart), int(PipeMessageCode::SendSessionStart),
                                       int(PipeMessageCode::BackupStop)}));
    EXPECT_EQ(LastHistoryResult(), ResultCode::FilterDriverMissing);
    EXPECT_EQ(filesRead, 0);
    // No network monitor runs here: the forms without its flags.
    const std::string log = LogText();
    EXPECT_TRUE(std::regex_search(log, std::regex("Starting backup: 1 -?\\d+\r\n"))) << log;
    // The log shows the code as an unsigned 32-bit number: -32 is 0x100000000 - 0x20, which gives
    // 0xffffffe0.
    EXPECT_TRUE(std::regex_search(log, std::regex("Finished backup with code: 0xffffffe0 -?\\d+\r\n"))) << log;
}

TEST_F(BackupRunTest, FailureCasesEndWithTheirCodes)
{
    // Has to exist during all runs of the loop; without it each would end with FilterDriverMissing
    // before reaching its own case.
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
        // A map dated now is recent enough that no upload is due. An old one would need a
        // preparation, which NothingChanged does not give.
        SetLastSimpleMap(wxDateTime::Now());
        // The counter adds up over runs, so each row starts again from 0.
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
        // 400 days is old enough to make a new simple.map due.
        const wxDateTime old = wxDateTime::Now() - wxTimeSpan::Days(400);
        SetLastSimpleMap(old);
        simpleMapWritten = written;
        BackupRunStages stages = NothingChanged();
        // The due upload makes the run ask for a preparation, so the empty default is replaced by
        // a thread that finishes at once.
        stages.createPreparation = [](PrepareFilesInput input) {
            return std::unique_ptr<wxThread>(new EmptyPreparation(input.queue));
        };
        EXPECT_EQ(RunBackup(std::move(stages)), ResultCode::Ok);
        // The tolerance of two seconds absorbs what the date may lose when stored. With written
        // false the date is still the old one and both sides are true; with written true it has
        // moved by about 400 days and both are false.
        EXPECT_EQ(GetLastSimpleMap().IsEqualUpTo(old, wxTimeSpan::Seconds(2)), !written);
    }
}

// The run on a thread of its own, as its agent runs it, so that a stage
// can ask it to stop.
class RunThread : public StoppableThread {
public:
    explicit RunThread(std::function<std::int32_t()> run) : StoppableThread(wxTHREAD_JOINABLE), run(std::move(run)) {}
    // Set by the thread itself, so it is valid only after Wait has returned.
    std::int32_t result = 0;

private:
    ExitCode Work() override
    {
        result = run();
        return nullptr;
    }
    const std::function<std::int32_t()> run;
};

// A preparation that fails with FilesNotPrepared after it queued nothing.
class FailingPreparation : public wxThread {
public:
    explicit FailingPreparation(PreparedFileQueue& queue) : wxThread(wxTHREAD_JOINABLE), queue(queue) {}

private:
    ExitCode Entry() override
    {
        queue.MarkFinished();
        // The preparation's result travels as the thread's exit code, which is a pointer. Going
        // through intptr_t first widens the 32-bit code to the size of a pointer and keeps its
        // sign.
        return reinterpret_cast<ExitCode>(static_cast<std::intptr_t>(ResultCode::FilesNotPrepared));
    }
    PreparedFileQueue& queue;
};

// A preparation that reads the list as it grows, then waits for its stop
// request: stopped tells whether it came.
class WaitingPreparation : public wxThread {
public:
    WaitingPreparation(const FilesToPrepare& files, std::shared_ptr<std::atomic<bool>> stopped)
        : wxThread(wxTHREAD_JOINABLE), files(files), stopped(std::move(stopped))
    {
    }

private:
    ExitCode Entry() override
    {
        // Goes through the list entry by entry until WaitFor says that no further one will come.
        // Only then does the thread sleep, for 30 seconds at most: a stop cuts that short and sets
        // the flag to true, while a sleep that runs out leaves false and fails the row.
        for (std::size_t index = 0; files.WaitFor(index); ++index) {
        }
        *stopped = !SleepUnlessStopped(30000);
        return reinterpret_cast<ExitCode>(static_cast<std::intptr_t>(CancelCode::User));
    }
    // The list belongs to the run, which therefore has to join this thread before letting it go.
    const FilesToPrepare& files;
    // Shared with the fixture, because the row's check reads it when the run and its preparation
    // are already gone.
    const std::shared_ptr<std::atomic<bool>> stopped;
};

// Snapshots of the test machine's C: alone, holding the writer's folder
// alone, so that nothing the reference server writes meanwhile is copied.
class WriterFolderSnapshots : public CopySnapshotProvider {
public:
    explicit WriterFolderSnapshots(std::string machineRoot) : machineRoot(std::move(machineRoot)) {}
    // Accepts the root behind C: only, so the fixture's Z: gets no snapshot from this provider.
    bool Supports(const std::string& rootFolder) override { return rootFolder == machineRoot; }
    HRESULT Create(const std::string& rootFolder, const std::string& name) override
    {
        if (!EnsureSnapshotStoreFolder(rootFolder))
            return VSS_E_UNEXPECTED_PROVIDER_ERROR;
        const std::filesystem::path target = SnapshotFolder(rootFolder, name);
        std::error_code error;
        std::filesystem::create_directory(target, error);
        std::filesystem::copy(rootFolder + "/data", target / "data", std::filesystem::copy_options::recursive, error);
        // A copy that broke off is reported as a provider error, so a partly filled folder does
        // not pass for a snapshot.
        return error ? VSS_E_UNEXPECTED_PROVIDER_ERROR : S_OK;
    }

private:
    const std::string machineRoot;
};

// The id and the component name have to match the entry
// VSS\33333333-2222-3333-4444-555555555555\db of the backup set, and the path has to be the folder
// that WriterFolderSnapshots copies.
const char kDataWriter[] = "<writer-metadata id=\"33333333-2222-3333-4444-555555555555\" name=\"Data writer\">"
                           "  <component name=\"db\" selectable=\"1\"><file path=\"C:\\data\" pattern=\"*\"/></component>"
                           "</writer-metadata>";
const wchar_t kDataWriterFile[] = L"C:\\data\\db.mdf";

// Declared ahead because the two types need each other: the rows take the fixture as a parameter,
// and the fixture is parameterised with the rows.
class BackupRunDecisionTest;

// The two steps are plain function pointers, so the lambdas in the table cannot capture anything.
// Whatever arrange leaves for check goes through the fixture or the stored settings.
struct RunDecision {
    const char* name;
    // Sets up the servers' answers, the settings and the stages.
    void (*arrange)(BackupRunDecisionTest& test);
    std::int32_t result;
    // Whether the run got as far as its file list.
    bool filesRead;
    // What the decision left behind, besides the result.
    void (*check)(BackupRunDecisionTest& test);
};

// GoogleTest finds this by the argument's type and shows the row's name in its messages instead of
// the bytes of the struct.
void PrintTo(const RunDecision& decision, std::ostream* out)
{
    *out << decision.name;
}

// The rows' lambdas are not members of this class, so the protected members they use are made
// public here. WithParamInterface is added on its own because BackupRunTest already brings the
// test base class.
class BackupRunDecisionTest : public BackupRunTest, public testing::WithParamInterface<RunDecision> {
public:
    // For the rows of the table.
    using BackupRunTest::account;
    using BackupRunTest::LogText;
    using BackupRunTest::server;
    using BackupRunTest::WriteAccountFor;

    void SetUp() override
    {
        BackupRunTest::SetUp();
        server->Write("config.json", "{}");
        SetLastSimpleMap(wxDateTime::Now());
        // Filled before a row's arrange runs, so a row need only replace the stages it is about.
        // Left alone, these settings lead to Ok.
        stages = NothingChanged();
        driver = std::make_unique<FilterDeviceSimulator>();
    }

    void TearDown() override
    {
        // A row may have dropped them.
        EnableBackupPrivileges();
        // Set only by FailTheWriterOfASelectedSet. The drive map's file is removed before the maps
        // are read again, otherwise the next test would still see this one's Z: drive.
        if (volumes) {
            SetSnapshotProviders({});
            volumes.reset();
            std::filesystem::remove(root.Posix("etc/drivemap"));
            ReloadDriveMap();
            RefreshVolumeMap();
        }
        driver.reset();
        BackupRunTest::TearDown();
    }

    // Good for one run per test, since the stages are moved out of the fixture. The thread is
    // stored in the member before it starts, because a stage may call AskToStop on it at any time
    // afterwards.
    std::int32_t RunOnThread()
    {
        run = std::make_unique<RunThread>([this] {
            BackupRun backup(&events, &events, 1, 0, [this] { return cancelCode; }, std::move(stages));
            return backup.Run();
        });
        EXPECT_EQ(run->Run(), wxTHREAD_NO_ERROR);
        // Joining comes before the result is read and before the checks look at what the stages
        // recorded.
        run->Wait();
        return run->result;
    }

    // The reconciliation asks the run to stop, as a client would meanwhile.
    void StopDuringReconciliation()
    {
        // Returns true so that the stop alone decides the result; false would end the run with
        // FileStateSyncFailed.
        stages.reconcile = [this](const ReconciliationInput&, SqliteManifest&, FileStateDb&, HistoryEntry&,
                                  ReconciliationOutput&) {
            run->AskToStop();
            return true;
        };
    }

    // The reconciliation hands a file on, which starts the preparation
    // beside it, then asks the run to stop.
    void StopWhilePreparing()
    {
        stages.reconcile = [this](const ReconciliationInput&, SqliteManifest&, FileStateDb&, HistoryEntry& history,
                                  ReconciliationOutput& output) {
            output.filesToPrepare.Add(history.GetFileDetails().Set(L"C:\\a.txt", {}));
            // Tells the run about the added file, which gets the preparation going. It has to come
            // before the stop request, or there might be no preparation for the stop to reach.
            output.filesAdded();
            run->AskToStop();
            return true;
        };
        stages.createPreparation = [this](PrepareFilesInput input) {
            return std::unique_ptr<wxThread>(new WaitingPreparation(input.files, preparationStopped));
        };
    }

    // A folder of the file-system selection holds a file, and the stand-in
    // for the manifest's synchronisation waits for the walk to list it.
    void WalkWhileSynchronizing()
    {
        root.WriteFile("tree/a.txt", "a");
        ConfigurationStore configuration;
        configuration.GetFilesystem().SetPathState(L"C:\\tree", 7);
        // Saved because the run loads the configuration itself; the local object is not handed to
        // it.
        ASSERT_TRUE(configuration.Save());
        // Makes a walk due. The row later expects the run to have cleared this setting.
        SetFsScan(true);
        stages.synchronizeManifest = [this](ServerConnection& server, ManifestPtr& manifest, StatusQueue* events) {
            // Holds the synchronisation up until the file is listed. If the walk began only after
            // this stage, the wait would run out and walkedMeanwhile would stay false.
            walkedMeanwhile = WaitUntil([this] { return ScanCacheHolds("C:\\tree\\a.txt"); });
            // The fixture's own stage has just been replaced, so a fresh set of defaults is built
            // to borrow the one that opens the manifest.
            return NothingChanged().synchronizeManifest(server, manifest, events);
        };
    }

    // The stand-in for the manifest's synchronisation asks the run to stop
    // while the walk of the same selection may still go on.
    void StopWhileWalking()
    {
        // Called for its selection and the due walk; the stage it installs is replaced right
        // after.
        WalkWhileSynchronizing();
        stages.synchronizeManifest = [this](ServerConnection& server, ManifestPtr& manifest, StatusQueue* events) {
            run->AskToStop();
            return NothingChanged().synchronizeManifest(server, manifest, events);
        };
    }

    bool ScanCacheHolds(const std::string& path)
    {
        // Asked repeatedly while the run is still creating and filling the cache. A missing table
        // or a busy database therefore counts as not listed yet, and WaitUntil asks again.
        try {
            wxSQLite3Database database;
            database.Open(wxString::FromUTF8(root.Posix("var/lib/vantor/cache.dat")));
            wxSQLite3Statement select = database.PrepareStatement("SELECT count(*) FROM fs_contents WHERE path = ?");
            select.Bind(1, wxString::FromUTF8(path));
            return select.ExecuteScalar() == 1;
        } catch (const wxSQLite3Exception&) {
            // Not made yet.
            return false;
        }
    }

    // The account also known under the partner id.
    void AddAccountOfPartner(int partnerId)
    {
        const auto user = [](const wxString& name) {
            return "{\"user\": \"" + std::string(name.utf8_str()) + "\", \"password\": \"secret\", \"used\": 4096}";
        };
        // Both names have to be known: the run starts under the present one and goes on under the
        // other, "4711 ann" for partner 4711, once the new id has been taken over.
        server->Write("accounts.json", "{\"accounts\": [" + user(GetQualifiedUsername()) + ", " +
                                           user(wxString::Format(L"%d ann", partnerId)) + "]}");
    }

    // A selected set names a writer's component, and the writer reports a
    // failure once the run's snapshot is made. The reconciliation gives the
    // component's file and one other file a detail.
    void FailTheWriterOfASelectedSet()
    {
        // One volume, whose roots are C: and a Z: of the machine's own, so
        // that no drive names the real "/".
        volumes = std::make_unique<FixtureVolumes>(root, "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
        root.WriteFile("z/.keep", "");
        root.WriteFile("etc/drivemap", "Z: " + root.Path() + "/z\n");
        // The drive map is read before the volumes, so that the volume map is built with the new
        // Z: in place.
        ReloadDriveMap();
        RefreshVolumeMap();
        SetSnapshotProviders({std::make_shared<WriterFolderSnapshots>(root.Path())});
        root.WriteFile("etc/vantor/writers/data.xml", kDataWriter);
        root.WriteFile("data/db.mdf", "rows");
        ConfigurationStore configuration;
        configuration.GetSets().sets.push_back(BackupSet(
            L"set-data", L"set-data", BackupSetRuleArray(), PathSelectionTree(),
            PathSelectionTree::FromEntries({PathEntry{L"VSS\\33333333-2222-3333-4444-555555555555\\db", 7}}), false,
            true, false, false, false, -1));
        ASSERT_TRUE(configuration.Save());
        // Takes the real snapshot, so the component's files are found in the usual way, and only
        // then marks its writers as failed. An empty session is passed on unchanged.
        stages.takeSnapshot = [](ConfigurationStore& configuration, const WantedVssComponents& wanted,
                                 VssComponentFileMap& componentFiles) {
            std::unique_ptr<VssBackup> session = TakeRunSnapshot(configuration, wanted, componentFiles);
            if (session)
                for (VssWriterInfo& writer : session->GetWriters())
                    writer.writerFailure = static_cast<HRESULT>(0x800423F4);
            return session;
        };
        stages.reconcile = [](const ReconciliationInput&, SqliteManifest&, FileStateDb&, HistoryEntry& history,
                              ReconciliationOutput&) {
            // Only the first file belongs to the failed component. The second shows that the mark
            // does not spread: its flags have to stay 0.
            history.GetFileDetails().Set(kDataWriterFile, {});
            history.GetFileDetails().Set(L"C:\\other.txt", {});
            return true;
        };
    }

    // The flags of the last run's detail of the file; -1 without one.
    std::int64_t LastDetailFlags(const wxString& name)
    {
        wxSQLite3Database database;
        database.Open(wxString::FromUTF8(root.Posix("var/lib/vantor/state.dat")));
        wxSQLite3Statement select = database.PrepareStatement(
            "SELECT flags FROM history_details JOIN history_files USING (file_id) WHERE filename = ? "
            "AND backup_id = (SELECT MAX(backup_id) FROM history)");
        select.Bind(1, name);
        wxSQLite3ResultSet row = select.ExecuteQuery();
        // The -1 separates a file without a detail from one whose flags are 0.
        return row.NextRow() ? row.GetInt64(0).GetValue() : -1;
    }

    bool HasUserKey()
    {
        BF_KEY schedule;
        // Only the answer whether a key is stored matters here; the key schedule is thrown away.
        return GetUserKey(&schedule, nullptr);
    }

    BackupRunStages stages;
    std::unique_ptr<RunThread> run;
    // What the run is told when it asks why it was stopped. With 0 a stop ends as
    // CancelCode::User, with Standby it ends as CancelCode::Standby.
    std::int32_t cancelCode = 0;
    bool walkedMeanwhile = false;
    const std::shared_ptr<std::atomic<bool>> preparationStopped = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<FilterDeviceSimulator> driver;
    std::unique_ptr<FixtureVolumes> volumes;
};

// Each row starts from the fixture's defaults and changes only what its decision is about. Its
// result is compared with the run's code and with the history row.
const RunDecision kRunDecisions[] = {
    {"a site redirect is kept and the run goes on",
     [](BackupRunDecisionTest& test) { test.server->Write("config.json", R"({"site": "eu"})"); }, ResultCode::Ok,
     true,
     [](BackupRunDecisionTest&) { EXPECT_EQ(GetSite(), L"eu"); }},
    {"a new root administrator is kept and the run goes on under it",
     [](BackupRunDecisionTest& test) {
         test.AddAccountOfPartner(4711);
         // The id comes with the question whether the stored configuration
         // is current, asked once there is one.
         ASSERT_TRUE(SetConfigMTime(wxDateTime::Now()));
         test.server->Write("config.json",
                            R"({"root_admin_id": 4711, "last_modified": "Tue, 01 Dec 2026 10:00:00 GMT"})");
     },
     ResultCode::Ok, true,
     [](BackupRunDecisionTest& test) {
         EXPECT_EQ(GetPartnerId(), 4711);
         EXPECT_NE(test.LogText().find("Root admin ID changed from 0 to 4711."), std::string::npos);
     }},
    {"a key the servers do not know is cleared and ends the run",
     [](BackupRunDecisionTest& test) {
         ByteBuffer userKey;
         userKey.AppendData("0123456789abcdef", 16);
         ASSERT_TRUE(SetUserKey(userKey));
         // Type 1 and a stored key are both needed: the run must have a key that the servers can
         // refuse, or it would end with NoEncryptionKey instead.
         ASSERT_TRUE(SetEncryptionType(1));
         test.WriteAccountFor(test.account, R"("used": 4096, "refuse": {"machine_get_info": "MISMATCHED KEY"})");
     },
     ResultCode::EncryptionKeyMismatch, false,
     [](BackupRunDecisionTest& test) { EXPECT_FALSE(test.HasUserKey()); }},
    {"the servers' encryption type is adopted, and without a user key the run ends",
     [](BackupRunDecisionTest& test) {
         // The client starts with type 0 and without a key. Taking over type 1 therefore stops the
         // run before it reads a file, but the new type stays stored.
         test.WriteAccountFor(test.account, R"("used": 4096, "encryption": "1")");
     },
     ResultCode::NoEncryptionKey, false, [](BackupRunDecisionTest&) { EXPECT_EQ(GetEncryptionType(), 1); }},
    {"an encryption type the servers lack is set on them",
     [](BackupRunDecisionTest&) {}, ResultCode::Ok, true,
     [](BackupRunDecisionTest& test) {
         // The client keeps its type 0, and the servers' account has gained it.
         EXPECT_EQ(GetEncryptionType(), 0);
         EXPECT_NE(test.server->Read("accounts.json").find(R"("encryption": "0")"), std::string::npos)
             << test.server->Read("accounts.json");
     }},
    {"a rebase date of the servers is recorded",
     [](BackupRunDecisionTest& test) {
         test.server->Write("config.json", R"({"rebase_before": "Tue, 01 Dec 2026 10:00:00 GMT"})");
     },
     ResultCode::Ok, true,
     [](BackupRunDecisionTest&) {
         wxDateTime expected;
         ASSERT_TRUE(expected.ParseRfc822Date(wxString(L"Tue, 01 Dec 2026 10:00:00 GMT")));
         EXPECT_EQ(GetLastRebase(), expected);
     }},
    {"a rebase the user asked for is done once",
     [](BackupRunDecisionTest&) { WriteSetting(MachineSettingsKey(L"options"), L"rebase", 1L); }, ResultCode::Ok,
     true, [](BackupRunDecisionTest&) { EXPECT_FALSE(GetRebase()); }},
    {"without the backup privileges nothing is read",
     [](BackupRunDecisionTest&) { DisableBackupPrivilege(); }, ResultCode::NoBackupPrivilege, false,
     [](BackupRunDecisionTest&) {}},
    {"a manifest that could not be synchronised ends the run with its result",
     [](BackupRunDecisionTest& test) {
         // Leaves the manifest empty, which is allowed because the run has to end on a result
         // other than 0 before using it.
         test.stages.synchronizeManifest = [](ServerConnection&, ManifestPtr&, StatusQueue*) {
             return ResultCode::ManifestNotLoaded;
         };
     },
     ResultCode::ManifestNotLoaded, false, [](BackupRunDecisionTest&) {}},
    {"a walk of the disk that is due runs while the manifest is synchronised",
     [](BackupRunDecisionTest& test) { test.WalkWhileSynchronizing(); }, ResultCode::Ok, true,
     [](BackupRunDecisionTest& test) {
         EXPECT_TRUE(test.walkedMeanwhile);
         EXPECT_FALSE(GetFsScan());
     }},
    {"a stop while the disk is walked beside the synchronisation ends the walk and the run with -9",
     [](BackupRunDecisionTest& test) { test.StopWhileWalking(); },
     CancelCode::User, false, [](BackupRunDecisionTest&) {}},
    {"file states that could not be stored end the run",
     [](BackupRunDecisionTest& test) {
         test.stages.reconcile = [](const ReconciliationInput&, SqliteManifest&, FileStateDb&, HistoryEntry&,
                                    ReconciliationOutput&) { return false; };
     },
     ResultCode::FileStateSyncFailed, true, [](BackupRunDecisionTest&) {}},
    {"a failed preparation is the run's result",
     [](BackupRunDecisionTest& test) {
         // Without an old simple.map the run would have nothing to upload and would not reach the
         // failing preparation.
         SetLastSimpleMap(wxDateTime::Now() - wxTimeSpan::Days(400));
         test.stages.createPreparation = [](PrepareFilesInput input) {
             return std::unique_ptr<wxThread>(new FailingPreparation(input.queue));
         };
     },
     ResultCode::FilesNotPrepared, true, [](BackupRunDecisionTest&) {}},
    {"a writer of a selected set that failed marks the set's files and turns success into -34",
     [](BackupRunDecisionTest& test) { test.FailTheWriterOfASelectedSet(); }, ResultCode::VssWriterFailed, true,
     [](BackupRunDecisionTest& test) {
         // A failed writer spoils only the files of its own component, although the result of the
         // whole run changes.
         EXPECT_EQ(test.LastDetailFlags(kDataWriterFile), kDetailWriterFailed) << test.LogText();
         EXPECT_EQ(test.LastDetailFlags(L"C:\\other.txt"), 0);
     }},
    {"a writer that failed leaves a failed run its own result",
     [](BackupRunDecisionTest& test) {
         // Both failures are set up together. The preparation's code wins over VssWriterFailed,
         // while the writer's file is still marked in the history.
         test.FailTheWriterOfASelectedSet();
         SetLastSimpleMap(wxDateTime::Now() - wxTimeSpan::Days(400));
         test.stages.createPreparation = [](PrepareFilesInput input) {
             return std::unique_ptr<wxThread>(new FailingPreparation(input.queue));
         };
     },
     ResultCode::FilesNotPrepared, true,
     [](BackupRunDecisionTest& test) { EXPECT_EQ(test.LastDetailFlags(kDataWriterFile), kDetailWriterFailed); }},
    {"a stop by the user ends the run with -9", [](BackupRunDecisionTest& test) { test.StopDuringReconciliation(); },
     CancelCode::User, true, [](BackupRunDecisionTest&) {}},
    {"a stop while the preparation runs beside the reconciliation stops it and ends the run with -9",
     [](BackupRunDecisionTest& test) { test.StopWhilePreparing(); }, CancelCode::User, true,
     [](BackupRunDecisionTest& test) { EXPECT_TRUE(*test.preparationStopped); }},
    {"a stop for standby ends the run with its reason",
     [](BackupRunDecisionTest& test) {
         test.StopDuringReconciliation();
         test.cancelCode = CancelCode::Standby;
     },
     CancelCode::Standby, true, [](BackupRunDecisionTest&) {}},
};

TEST_P(BackupRunDecisionTest, EndsWithItsResult)
{
    const RunDecision& decision = GetParam();
    // An assertion that fails inside arrange only leaves the lambda, so it is caught here before a
    // run starts on a half-made arrangement.
    ASSERT_NO_FATAL_FAILURE(decision.arrange(*this));
    EXPECT_EQ(RunOnThread(), decision.result);
    // Compares the count and not just whether it is zero, so a run that listed its files twice
    // would fail as well.
    EXPECT_EQ(filesRead, decision.filesRead ? 1 : 0);
    EXPECT_EQ(LastHistoryResult(), decision.result);
    const std::vector<int> codes = PlainEventCodes(events);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), int(PipeMessageCode::BackupStart));
    EXPECT_EQ(codes.back(), int(PipeMessageCode::BackupStop));
    // Comes last, when the thread has been joined and what the run stored can be read.
    decision.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Decisions, BackupRunDecisionTest, testing::ValuesIn(kRunDecisions));

} // namespace
