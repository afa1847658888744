#define OPENSSL_SUPPRESS_DEPRECATED
// The sending thread against the reference server: prepared batches are
// sent and committed (manifest rows and hash equal to the servers', file
// states, signatures, backup-time hashes, events), deletions go in
// sessions of at most 50,000 records, failing servers get at most ten
// attempts with growing waits, a missing reply and a refused file size
// included, a server that stops answering only one, and a failed commit
// stops the commits after it.
#include "net/reply_codes.h"
#include "platform/registry/reg_key.h"
#include "runtime/settings/user_info.h"
#include "service/sending/send_files_thread.h"
#include "service/signatures/signature_store.h"
#include "stores/database/database_transaction.h"
#include "stores/file_states/file_state_db.h"
#include "stores/hashes/backup_time_hashes_db.h"
#include "stores/manifest/manifest_files.h"
#include "tests/service/data_session_fixture.h"
#include "tests/service/stream_helpers.h"
#include "tests/stores/io_fault_vfs.h"
#include "tests/support/base_library_environment.h"
#include "tests/support/scoped_environment_variable.h"

#include <algorithm>

namespace {

class SendFilesThreadTest : public DataPathTest {
protected:
    void SetUp() override
    {
        DataPathTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(SetUpServiceAccount());
        manifest = OpenManifest(wxString(), false);
        ASSERT_TRUE(manifest && manifest->IsOpen());
        history = std::make_unique<HistoryEntry>();
    }

    void TearDown() override
    {
        manifest.reset();
        history.reset();
        DataPathTest::TearDown();
    }

    // Runs the sender over the batches (queued, then the queue finished);
    // its result. The waits it asked for are in waits.
    std::int32_t Send(std::vector<PreparedBatch> batches)
    {
        PreparedFileQueue queue;
        for (PreparedBatch& batch : batches)
            for (std::unique_ptr<PreparedFile>& record : batch)
                EXPECT_TRUE(queue.Push(std::move(record)));
        batches.clear();
        queue.MarkFinished();
        ServerConnection connection;
        auto* thread = new SendFilesThread(connection, queue, *manifest, &events, history.get(),
                                           [this](unsigned long milliseconds) {
                                               waits.push_back(milliseconds);
                                               return true;
                                           });
        EXPECT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
        const auto result = std::int32_t(reinterpret_cast<std::intptr_t>(thread->Wait()));
        delete thread;
        return result;
    }


    wxString ServersHash()
    {
        ServerConnection connection;
        wxString hash;
        // The sender names the machine by its own id.
        EXPECT_EQ(connection.GetManifestHash(account, GetMachineId(), hash, password), ResultCode::Ok);
        return hash;
    }

    ManifestPtr manifest;
    StatusQueue events;
    std::unique_ptr<HistoryEntry> history;
    std::vector<unsigned long> waits;
};

TEST_F(SendFilesThreadTest, AcceptedBatchesAreCommittedAndTheManifestHashesAgree)
{
    wxRegKey(GetSettingsRegistryPath() + L"\\options").SetValue(L"savebackuptimehashes", 1L);
    std::vector<PreparedBatch> batches(2);
    batches[0].push_back(Prepare("one.txt", std::string(10000, '1')));
    batches[0].push_back(Prepare("two.txt", "two"));
    batches[1].push_back(Prepare("three.txt", ""));
    ASSERT_EQ(Send(std::move(batches)), ResultCode::Ok);

    EXPECT_EQ(SessionSizes("BACKUP"), (std::vector<int>{3}));
    EXPECT_EQ(manifest->GetManifestHash(), ServersHash());
    FileStateDb states;
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(states.GetFileState(PathOf(name)), kFileStateBackedUp);
        const std::unique_ptr<PatchInfo> patch = manifest->GetPatchInfo(PathOf(name), 0);
        ASSERT_TRUE(patch);
        EXPECT_GT(patch->backuptime, 1u);
    }
    // The sender's own events; the session's come between them.
    const std::vector<int> codes = PlainEventCodes(events);
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes.front(), int(PipeMessageCode::FragmentSendEnd));
    EXPECT_EQ(codes.back(), int(PipeMessageCode::FragmentSendEnd));
    std::vector<int> phases;
    for (int code : codes)
        if (code >= int(PipeMessageCode::ServerDeleteStart) && code <= int(PipeMessageCode::SendSessionEnd))
            phases.push_back(code);
    EXPECT_EQ(phases, (std::vector<int>{32, 33, 34, 35}));
    std::vector<BackupTimeHash> hashes;
    ASSERT_TRUE(BackupTimeHashesDb().GetUnverifiedFileList(hashes));
    EXPECT_EQ(hashes.size(), 3u);
}

// A version the servers refuse as a bad patch is not committed: its file
// stays in state 0 and the manifest does not take the version, so the
// next run sends it in full; the batch's other files and the hash chain
// are committed.
TEST_F(SendFilesThreadTest, ARefusedPatchIsNotCommittedWhileTheRestOfItsBatchIs)
{
    server->Write("data.json", "{\"ack_errors\": {\"C:\\\\files\\\\patched.txt\": \"error:14 cannot apply\"}}");
    FileStateDb states;
    ASSERT_TRUE(states.SetFileStates({PathOf("patched.txt")}, kFileStateBackedUp, false));
    std::vector<PreparedBatch> batches(1);
    batches[0].push_back(Prepare("patched.txt", "a patch"));
    batches[0].push_back(Prepare("kept.txt", "kept"));
    ASSERT_EQ(Send(std::move(batches)), ResultCode::Ok);

    EXPECT_EQ(manifest->GetManifestHash(), ServersHash());
    EXPECT_EQ(states.GetFileState(PathOf("kept.txt")), kFileStateBackedUp);
    EXPECT_TRUE(manifest->GetPatchInfo(PathOf("kept.txt"), 0));
    EXPECT_EQ(states.GetFileState(PathOf("patched.txt")), kFileStateToSend);
    EXPECT_FALSE(manifest->GetPatchInfo(PathOf("patched.txt"), 0));
}

// A disk that fails the manifest's commit after the servers said "OK":
// the run fails, and no file is taken as backed up without its row, so the
// next run sends it again. Each sync of the commit is failed in turn.
TEST_F(SendFilesThreadTest, AManifestThatCannotBeWrittenLeavesNoStateWithoutItsRow)
{
    IoFaultVfs vfs;
    int failedRuns = 0;
    for (int pass = 0;; ++pass) {
        SCOPED_TRACE("sync " + std::to_string(pass) + " failed");
        const std::string name = "file" + std::to_string(pass) + ".txt";
        manifest.reset();
        vfs.FailSyncAfter("manifest.dat", pass);
        manifest = OpenManifest(wxString(), false);
        ASSERT_TRUE(manifest && manifest->IsOpen());
        std::vector<PreparedBatch> batches(1);
        batches[0].push_back(Prepare(name, "content " + name));
        const std::int32_t result = Send(std::move(batches));
        const bool failed = vfs.SyncFailed();
        vfs.FailSyncAfter(std::string(), 0);
        const bool stored = manifest->HasFile(PathOf(name));
        EXPECT_EQ(FileStateDb().GetFileState(PathOf(name)) == kFileStateBackedUp, stored);
        EXPECT_EQ(result, stored ? ResultCode::Ok : ResultCode::WriteFailed);
        failedRuns += result == ResultCode::WriteFailed;
        if (!failed)
            break;
    }
    EXPECT_GT(failedRuns, 0);
}

// Batches are committed while the next one is sent. A manifest commit that
// fails on any of its syncs ends the run: the batches the servers took are
// committed in their order up to the failed one and none after it, and no
// file is taken as backed up without its row.
TEST_F(SendFilesThreadTest, AFailedCommitLeavesTheBatchesAfterItUncommitted)
{
    // Over half a batch's bytes each, so that each opens a session of its own.
    const std::vector<unsigned char> noise = RandomBytes(size_t(PreparedFileQueue::kBatchBytes / 2 + 65536), 49);
    const std::string big(noise.begin(), noise.end());
    // Without the default upload cap of 1 Mbit/s.
    ASSERT_TRUE(wxRegKey(GetSettingsRegistryPath() + L"\\options").SetValue(L"speedcap", L"-1"));
    IoFaultVfs vfs;
    bool failedAfterACommit = false;
    for (int pass = 0;; ++pass) {
        SCOPED_TRACE("sync " + std::to_string(pass) + " failed");
        const std::string tag = std::to_string(pass);
        // One session each, in this order.
        const std::vector<std::string> names{"first" + tag, "second" + tag, "third" + tag};
        manifest.reset();
        vfs.FailSyncAfter("manifest.dat", pass);
        manifest = OpenManifest(wxString(), false);
        ASSERT_TRUE(manifest && manifest->IsOpen());
        std::vector<PreparedBatch> batches(1);
        for (const std::string& name : names)
            batches[0].push_back(Prepare(name, big));
        const std::int32_t result = Send(std::move(batches));
        const bool failed = vfs.SyncFailed();
        vfs.FailSyncAfter(std::string(), 0);
        std::vector<bool> stored;
        for (const std::string& name : names) {
            stored.push_back(manifest->HasFile(PathOf(name)));
            EXPECT_EQ(FileStateDb().GetFileState(PathOf(name)) == kFileStateBackedUp, stored.back()) << name;
        }
        EXPECT_TRUE(std::is_sorted(stored.rbegin(), stored.rend())) << "a batch committed after one that was not";
        EXPECT_EQ(result, stored.back() ? ResultCode::Ok : ResultCode::WriteFailed);
        failedAfterACommit |= stored.front() && !stored.back();
        if (!failed)
            break;
    }
    EXPECT_TRUE(failedAfterACommit);
}

TEST_F(SendFilesThreadTest, DeletionsGoInSessionsOf50000AndUnknownFilesAreOnlyForgotten)
{
    std::vector<wxString> names;
    {
        DatabaseTransaction transaction(manifest->GetDatabase());
        for (int index = 0; index < 50001; ++index) {
            names.push_back(wxString::Format(L"C:\\old\\file%05d", index));
            manifest->GetDatabase().ExecuteUpdate(
                wxString::Format(L"INSERT INTO files (filename, checksum) VALUES ('%s', 0)", names.back()));
            manifest->GetDatabase().ExecuteUpdate(
                "INSERT INTO patches VALUES (last_insert_rowid(), 1, 1, 1, 1, 1, zeroblob(20), 1, 0)");
        }
        transaction.Commit();
        manifest->DropFilenameCache();
    }
    names.push_back(L"C:\\old\\never sent");
    FileStateDb states;
    ASSERT_TRUE(states.SetFileStates(names, kFileStateDeselected, false));

    ASSERT_EQ(Send({}), ResultCode::Ok);
    EXPECT_EQ(SessionSizes("BACKUP"), (std::vector<int>{50000, 1}));
    EXPECT_EQ(states.GetFilesWithState(kFileStateDeselected).size(), 0u);
    EXPECT_EQ(states.GetFileState(L"C:\\old\\never sent"), kFileStateNotStored);
    EXPECT_EQ(manifest->GetManifestHash(), ServersHash());
    const std::unique_ptr<PatchInfo> last = manifest->GetPatchInfo(names[50000], -1);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->filesize, -1);
    EXPECT_TRUE(waits.empty());
}

TEST_F(SendFilesThreadTest, FailingServersGetAtMostTenAttemptsWithGrowingWaitsAndSilentOnesOne)
{
    std::vector<unsigned long> growing;
    for (unsigned long attempt = 1; attempt < 10; ++attempt)
        growing.push_back(attempt * 30000);
    const std::vector<unsigned long> afterResend(growing.begin() + 1, growing.end());
    const struct {
        const char* name;
        const char* hooks;
        std::int32_t result;
        std::vector<unsigned long> waits;
        std::vector<int> sessions;
    } cases[] = {
        {"no reply", R"({"no_reply": true})", ResultCode::NoReply, growing, std::vector<int>(10, 2)},
        {"a garbled reply is sent again at once first", R"({"refuse": {"backup": "error:-253 what"}})",
         ResultCode::UnknownServerError, afterResend, std::vector<int>(10, 2)},
        {"quota exceeded ends at once", R"({"refuse": {"backup": "error:10 quota"}})", ResultCode::QuotaExceeded,
         {}, {2}},
        {"a refused file size costs one attempt", R"({"bad_file_size": ["C:\\files\\bad.txt"]})", ResultCode::Ok,
         {30000}, {2, 1}},
        {"a silent server ends at once", R"({"stall_acks": true})", ResultCode::ServerSilent, {}, {2}},
    };
    // The acknowledgements' wait ends in moments.
    const ScopedEnvironmentVariable shortBound("VANTOR_SERVER_WAIT_MS", "2000");
    int round = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        server->Write("data.json", test.hooks);
        const int before = int(SessionSizes("BACKUP").size());
        const wxString hashBefore = manifest->GetManifestHash();
        waits.clear();
        const std::string good = "good" + std::to_string(round++) + ".txt";
        std::vector<PreparedBatch> batches(1);
        batches[0].push_back(Prepare(good, "good " + good));
        batches[0].push_back(Prepare("bad.txt", "bad"));
        EXPECT_EQ(Send(std::move(batches)), test.result);
        EXPECT_EQ(waits, test.waits);
        const std::vector<int> sizes = SessionSizes("BACKUP");
        EXPECT_EQ(std::vector<int>(sizes.begin() + before, sizes.end()), test.sessions);
        // Only what the servers took is committed.
        EXPECT_EQ(FileStateDb().GetFileState(PathOf(good)),
                  test.result == 0 ? kFileStateBackedUp : kFileStateNotStored);
        EXPECT_NE(FileStateDb().GetFileState(PathOf("bad.txt")), kFileStateBackedUp);
        if (test.result == 0)
            EXPECT_EQ(manifest->GetManifestHash(), ServersHash());
        else
            EXPECT_EQ(manifest->GetManifestHash(), hashBefore);
    }
}

} // namespace
