#define OPENSSL_SUPPRESS_DEPRECATED
// The backup session against the reference server: batches of prepared
// files and deletions, the manifest hash chained on both sides, the
// servers' manifest imported back equal to the client's, and the error
// replies that drop a record, mark a file for a full backup or end the
// session.
#include "net/protocol/protocol.h"
#include "net/reply_codes.h"
#include "service/sending/backup_session.h"
#include "tests/service/data_session_fixture.h"
#include "tests/stores/io_fault_vfs.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/stoppable_worker.h"

#include <cstring>

namespace {

std::string Repeat(const std::string& piece, size_t count)
{
    std::string text;
    while (count--)
        text += piece;
    return text;
}

class BackupSessionTest : public DataPathTest {
protected:
    void SetUp() override
    {
        DataPathTest::SetUp();
        // The host options point at the server only now.
        connection.BuildHostNames();
        manifest.reset(new SqliteManifest(L"C:\\client-manifest.dat", false));
        ASSERT_TRUE(manifest->IsOpen());
        manifest->SetUserValue(L"note", L"kept");
    }
    void TearDown() override
    {
        manifest.reset();
        DataPathTest::TearDown();
    }

    // One session and, when the servers accepted it, the sender's commit.
    std::int32_t Send(PreparedBatch& batch, HistoryEntry* history = nullptr, StatusQueue* events = nullptr)
    {
        outcome = BackupSessionOutcome();
        // The user record as the sender builds it from the manifest.
        wxString userRecord;
        for (const wxString& key : manifest->GetUserKeys()) {
            if (!key.empty())
                userRecord += key + L"|" + manifest->GetUserValue(key, wxString()) + L"\n";
        }
        const std::int32_t result =
            SendBackup(machineId, batch, connection, userName, password, outcome, events, history, userRecord);
        if (result == ResultCode::Ok) {
            EXPECT_TRUE(AddPreparedFiles(*manifest, batch));
        }
        return result;
    }

    wxString ServersHash()
    {
        wxString hash;
        EXPECT_EQ(connection.GetManifestHash(userName, machineId, hash, password), ResultCode::Ok);
        return hash;
    }

    ServerConnection connection;
    ManifestPtr manifest;
    BackupSessionOutcome outcome;
};

TEST_F(BackupSessionTest, BatchesKeepTheManifestHashesAndManifestsEqual)
{
    const std::string same = Repeat("same content ", 900);
    const std::string third = Repeat("third file ", 1500);
    PreparedBatch batch;
    batch.push_back(Prepare("a.txt", same));
    batch.push_back(Prepare("b.txt", same));
    batch.push_back(Prepare("c.txt", third));
    HistoryEntry history;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        history.GetFileDetails()[PathOf(name)];
    StatusQueue events;
    ASSERT_EQ(Send(batch, &history, &events), ResultCode::Ok);

    EXPECT_EQ(outcome.filesSent, 2);
    const std::uint32_t backupTime = batch[0]->GetPatch().backuptime;
    EXPECT_GT(backupTime, 0u);
    for (const auto& record : batch)
        EXPECT_EQ(record->GetPatch().backuptime, backupTime);
    auto& details = history.GetFileDetails();
    EXPECT_EQ(details[PathOf("a.txt")].flags, kDetailUploaded);
    EXPECT_EQ(details[PathOf("b.txt")].flags, kDetailSameContent);
    EXPECT_EQ(details[PathOf("c.txt")].flags, kDetailUploaded);
    // The twin counts as sent at once: 12 shares of its size.
    const std::int64_t twinShares = 12 * ((batch[1]->GetPatch().patchsize + 8) / 9);
    bool twinCounted = false;
    while (std::unique_ptr<PipeMessageBase> event = events.Pop()) {
        const auto& message = static_cast<const PipeMessage&>(*event);
        twinCounted |= message.code == PipeMessageCode::SendProgress && message.value64 == twinShares;
    }
    EXPECT_TRUE(twinCounted);
    EXPECT_EQ(ServersHash(), manifest->GetManifestHash());

    // A patch of c, a deletion of a, and b again unchanged (its content is
    // held, so it is not requested).
    const std::vector<PatchInfo> cVersions{batch[2]->GetPatch()};
    const std::vector<PatchInfo> aVersions{batch[0]->GetPatch()};
    std::string changed = third;
    changed.replace(5000, 4, "EDIT");
    PreparedBatch second;
    second.push_back(Prepare("c.txt", changed + "tail", cVersions, {1}));
    second.push_back(Deletion("a.txt", aVersions));
    ASSERT_EQ(Send(second), ResultCode::Ok);
    EXPECT_EQ(outcome.filesSent, 1);
    EXPECT_GT(second[1]->GetPatch().backuptime, backupTime);
    EXPECT_EQ(ServersHash(), manifest->GetManifestHash());

    ManifestPtr imported(new SqliteManifest(L"C:\\imported.dat", false));
    ASSERT_EQ(connection.GetManifest(userName, password, machineId, *imported, nullptr), ResultCode::Ok);
    EXPECT_EQ(ManifestRows(*imported), ManifestRows(*manifest));
    EXPECT_EQ(LogText().find("Incorrect file record checksum"), std::string::npos);
}

// The sender makes its commit's rows from the records while the server
// commits: by then every record must have the servers' backup time.
TEST_F(BackupSessionTest, TheCallerWorksWhileTheServerCommitsOnceEveryRecordIsSettled)
{
    PreparedBatch batch;
    batch.push_back(Prepare("x.txt", Repeat("x content ", 700)));
    batch.push_back(Prepare("y.txt", Repeat("x content ", 700)));
    std::vector<std::uint32_t> seen;
    const std::function<void()> whileServerCommits = [&] {
        for (const auto& record : batch)
            seen.push_back(record->GetPatch().backuptime);
    };
    ASSERT_EQ(SendBackup(machineId, batch, connection, userName, password, outcome, nullptr, nullptr, L"",
                         whileServerCommits),
              ResultCode::Ok);
    std::vector<std::uint32_t> settled;
    for (const auto& record : batch)
        settled.push_back(record->GetPatch().backuptime);
    EXPECT_EQ(seen, settled);
}

TEST_F(BackupSessionTest, OlderServersGetTheOlderLineForms)
{
    server->Write("data.json", R"({"protocol_version_reply": "ERROR:5 unknown\n"})");
    PreparedBatch batch;
    batch.push_back(Prepare("old.txt", "older servers"));
    ASSERT_EQ(Send(batch), ResultCode::Ok);
    // The server takes only the older forms (no record sums, fragment
    // headers without the share digest) from such a connection.
    EXPECT_EQ(ServersHash(), manifest->GetManifestHash());
}

// Each acknowledgement comes in TLS records of two bytes, most of them
// after the sender has polled and found nothing.
TEST_F(BackupSessionTest, RepliesArrivingInPiecesAreReassembled)
{
    server->Command("split 2");
    PreparedBatch batch;
    batch.push_back(Prepare("x.txt", Repeat("x", 10000)));
    for (const char* name : {"y.txt", "z.txt", "w.txt"})
        batch.push_back(Prepare(name, Repeat(name, 100)));
    ASSERT_EQ(Send(batch), ResultCode::Ok);
    server->Command("split 0");
    EXPECT_EQ(outcome.filesSent, 4);
    for (const auto& record : batch)
        EXPECT_GT(record->GetPatch().backuptime, 0u) << record->GetFileName();
    EXPECT_EQ(ServersHash(), manifest->GetManifestHash());
}

TEST_F(BackupSessionTest, AStopWhileAcknowledgementsAreAwaitedCancelsTheSession)
{
    server->Write("data.json", R"({"stall_acks": true})");
    PreparedBatch batch;
    batch.push_back(Prepare("held.txt", "held"));
    std::int32_t result = ResultCode::Ok;
    Worker sender([&] { result = Send(batch); });
    ASSERT_TRUE(server->WaitForOutput("ACKS STALLED"));
    sender.RequestStop();
    EXPECT_EQ(result, CancelCode::User);
}

// A server that stops answering: at a new connection's handshake, after
// the batch, or after the upload. A stop ends each wait at once, under the
// full bound; with the bound made short, its end fails the session as the
// servers' silence, which a closed connection is not.
TEST_F(BackupSessionTest, ASilentServerEndsTheSessionAtTheBoundAndAStopAtOnce)
{
    // In this order each mode's line is new when it is awaited ("STALLED"
    // is also the end of "ACKS STALLED").
    const struct {
        const char* hooks;
        const char* seen;
    } silences[] = {
        {R"({"silent_handshake": true})", "SILENT CONNECTION"},
        {R"({"stall": true})", "STALLED"},
        {R"({"stall_acks": true})", "ACKS STALLED"},
    };
    int round = 0;
    for (const auto& silence : silences) {
        SCOPED_TRACE(silence.hooks);
        server->Write("data.json", silence.hooks);
        connection.CloseConnections();
        const std::string name = "silent" + std::to_string(round++) + ".txt";
        PreparedBatch stopped;
        stopped.push_back(Prepare(name, "stopped " + name));
        std::int32_t result = ResultCode::Ok;
        {
            Worker sender([&] { result = Send(stopped); });
            ASSERT_TRUE(server->WaitForOutput(silence.seen));
            sender.RequestStop();
        }
        EXPECT_EQ(result, CancelCode::User);

        const ScopedEnvironmentVariable shortBound("VANTOR_SERVER_WAIT_MS", "500");
        PreparedBatch silent;
        silent.push_back(Prepare(name, "silent " + name));
        EXPECT_EQ(Send(silent), ResultCode::ServerSilent);
    }
    EXPECT_NE(LogText().find("The server did not answer within 1 s."), std::string::npos);
    EXPECT_NE(LogText().find("Timeout waiting for ACKs after 5 attempts."), std::string::npos);

    const ScopedEnvironmentVariable shortBound("VANTOR_SERVER_WAIT_MS", "500");
    server->Write("data.json", R"({"no_reply": true})");
    PreparedBatch closed;
    closed.push_back(Prepare("closed.txt", "closed"));
    EXPECT_EQ(Send(closed), ResultCode::NoReply);
}

// The list of files the servers still need is as long as a batch can ask
// for, no longer: a server that announces more fails the session before
// the service holds it.
TEST_F(BackupSessionTest, ARequestedListLongerThanTheBatchCanAskFailsTheSession)
{
    server->Write("data.json", R"({"requested_list_bytes": 268435456})");
    PreparedBatch batch;
    batch.push_back(Prepare("one.txt", "one"));
    batch.push_back(Prepare("two.txt", "two"));
    EXPECT_EQ(Send(batch), ResultCode::UnknownServerError);
    std::string sent;
    ASSERT_TRUE(server->WaitForLine("LIST SENT ", sent));
    // What the sockets' buffers took before the client hung up.
    EXPECT_LT(std::stoll(sent), 16ll << 20) << sent;
    EXPECT_NE(LogText().find("The servers announced a requested file list of 268435456 bytes"), std::string::npos);
}

// Replies no sound server sends: a fragment number outside the twelve or
// written oddly, a length or backup time that is no number of its range,
// a head or an acknowledgement that never ends its line. Each ends the
// session with the servers' error, before the client indexes or holds
// anything with it.
TEST_F(BackupSessionTest, MisbehavingServersEndTheSessionWithTheirError)
{
    const std::string unended(200, 'x');
    const std::string hooks[] = {
        R"({"requested_lines": ["{hash} 12"]})",
        R"({"requested_lines": ["{hash} -1"]})",
        R"({"requested_lines": ["{hash} 3x"]})",
        R"({"requested_lines": ["{hash} 1  2"]})",
        R"({"requested_lines": ["{hash} 99999999999999999999"]})",
        R"({"reply_head": "backuptime 5\n99999999999999999999999\n"})",
        R"({"reply_head": "backuptime 5\n-1\n"})",
        R"({"reply_head": "backuptime soon\n0\n"})",
        R"({"reply_head": "backuptime 5 \n0\n"})",
        R"({"reply_head": ")" + unended + R"("})",
        R"({"ack_without_newline": 100000})",
    };
    for (const std::string& hook : hooks) {
        SCOPED_TRACE(hook);
        server->Write("data.json", hook);
        PreparedBatch batch;
        batch.push_back(Prepare("one.txt", "one"));
        EXPECT_EQ(Send(batch), ResultCode::UnknownServerError);
        EXPECT_EQ(batch[0]->GetPatch().backuptime, 0u);
    }
}

// A server that holds part of a content asks for the rest: only those
// fragments go out, and the others count as sent.
TEST_F(BackupSessionTest, APartialRequestSendsOnlyTheFragmentsAskedFor)
{
    server->Write("data.json", R"({"partial_fragments": [0, 5, 11]})");
    PreparedBatch batch;
    batch.push_back(Prepare("part.txt", Repeat("part", 1000)));
    const std::string hash = batch[0]->GetHash().ToStdString();
    ASSERT_EQ(Send(batch), ResultCode::Ok);
    std::string fragments;
    ASSERT_TRUE(server->WaitForLine("PARTIAL ", fragments));
    EXPECT_EQ(fragments, hash + " 0 5 11");
    EXPECT_EQ(outcome.filesSent, 1);
    EXPECT_GT(batch[0]->GetPatch().backuptime, 0u);
    std::int64_t shareBytes = 0;
    for (HANDLE share : batch[0]->GetShareHandles()) {
        std::int64_t size = 0;
        ASSERT_TRUE(GetFileSizeEx(share, &size));
        shareBytes += size;
    }
    EXPECT_EQ(outcome.bytesAccounted, shareBytes);
}

// Shares of some 136 KiB, read from their files in pieces, go whole: the
// server checks each against its digest and the content against its hash.
TEST_F(BackupSessionTest, SharesLongerThanOneReadGoWhole)
{
    PreparedBatch batch;
    batch.push_back(Prepare("long.txt", Repeat("a long file ", 100000)));
    ASSERT_EQ(Send(batch), ResultCode::Ok);
    EXPECT_EQ(outcome.filesSent, 1);
    std::int64_t shareBytes = 0;
    for (HANDLE share : batch[0]->GetShareHandles()) {
        std::int64_t size = 0;
        ASSERT_TRUE(GetFileSizeEx(share, &size));
        EXPECT_GT(size, 2 * 65536);
        shareBytes += size;
    }
    EXPECT_EQ(outcome.bytesAccounted, shareBytes);
}

// A share whose file does not hold the size its patch gives fails the
// send before its bytes go out.
TEST_F(BackupSessionTest, AShareOfTheWrongSizeFailsTheSend)
{
    for (std::int64_t change : {-1, 20}) {
        PreparedBatch batch;
        batch.push_back(Prepare("cut.txt", Repeat("cut ", 500)));
        HANDLE share = batch[0]->GetShareHandles()[4];
        std::int64_t size = 0;
        ASSERT_TRUE(GetFileSizeEx(share, &size));
        ASSERT_TRUE(SetFilePointerEx(share, size + change, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(share));
        EXPECT_EQ(Send(batch), ResultCode::MissingField) << change;
    }
}

TEST_F(BackupSessionTest, ErrorRepliesTakeTheirPaths)
{
    HistoryEntry history;
    for (const char* name : {"keep.txt", "bad.txt", "patched.txt"})
        history.GetFileDetails()[PathOf(name)];

    // The server refuses one record's size: that record leaves the batch
    // and the rest goes through when sent again.
    server->Write("data.json", "{\"bad_file_size\": [\"C:\\\\files\\\\bad.txt\"]}");
    PreparedBatch batch;
    batch.push_back(Prepare("keep.txt", "kept"));
    batch.push_back(Prepare("bad.txt", "refused"));
    ASSERT_EQ(Send(batch, &history), ResultCode::BadFileSize);
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0]->GetFileName(), PathOf("keep.txt"));
    EXPECT_EQ(history.GetFileDetails()[PathOf("bad.txt")].flags, kDetailFullBackupNext);
    ASSERT_EQ(Send(batch, &history), ResultCode::Ok);

    // A bad patch among the acknowledgements marks that file and goes on.
    server->Write("data.json", "{\"ack_errors\": {\"C:\\\\files\\\\patched.txt\": \"error:14 cannot apply\"}}");
    PreparedBatch patched;
    patched.push_back(Prepare("patched.txt", "patched one"));
    patched.push_back(Prepare("other.txt", "after it"));
    ASSERT_EQ(Send(patched, &history), ResultCode::Ok);
    EXPECT_EQ(history.GetFileDetails()[PathOf("patched.txt")].flags, kDetailFullBackupNext);
    EXPECT_NE(LogText().find("Bad patch detected."), std::string::npos);

    // Quota in the middle of the acknowledgements ends the session.
    server->Write("data.json", "{\"ack_errors\": {\"C:\\\\files\\\\full.txt\": \"error:10 quota exceeded\"}}");
    PreparedBatch full;
    full.push_back(Prepare("full.txt", "no room"));
    EXPECT_EQ(Send(full), ResultCode::QuotaExceeded);
    EXPECT_EQ(outcome.failedFile, PathOf("full.txt"));

    // A refused batch.
    server->Write("data.json", R"({"refuse": {"backup": "error:15 upgrade"}})");
    PreparedBatch refused;
    refused.push_back(Prepare("late.txt", "late"));
    EXPECT_EQ(Send(refused), ResultCode::ClientUpgradeRequired);
}

TEST_F(BackupSessionTest, AnEmptyBatchSendsNoDone)
{
    PreparedBatch empty;
    ASSERT_EQ(Send(empty), ResultCode::Ok);
    EXPECT_EQ(server->Count("LINE"), 2); // protocol_version and backup only
}

// A commit that fails at any of its syncs (a disk gone in the middle, or
// the service killed there) keeps the batch's rows and the advanced hash
// together or drops both: a hash advanced without its rows would match the
// servers' and hide the versions from the next synchronisation, so the
// next run would send them again.
TEST_F(BackupSessionTest, TheManifestHashIsStoredWithTheBatchOrNotAtAll)
{
    PreparedBatch batch;
    batch.push_back(Prepare("a.txt", "first"));
    batch.push_back(Prepare("b.txt", "second"));
    ASSERT_TRUE(AddPreparedFiles(*manifest, batch));
    const wxString advanced = manifest->GetManifestHash();

    IoFaultVfs vfs;
    int rolledBack = 0;
    for (int pass = 0;; ++pass) {
        SCOPED_TRACE("sync " + std::to_string(pass) + " failed");
        const std::string name = "fault-" + std::to_string(pass) + ".dat";
        const wxString path = L"C:\\" + wxString::FromUTF8(name);
        {
            // Made before the fault, so that only the batch's commit meets it.
            const ManifestPtr created(new SqliteManifest(path, false));
        }
        vfs.FailSyncAfter(name, pass);
        bool added = false;
        {
            const ManifestPtr faulty(new SqliteManifest(path, false));
            ASSERT_TRUE(faulty->IsOpen());
            added = AddPreparedFiles(*faulty, batch);
        }
        const bool failed = vfs.SyncFailed();
        vfs.FailSyncAfter(std::string(), 0);
        const ManifestPtr after(new SqliteManifest(path, false));
        const bool stored = after->HasFile(PathOf("a.txt"));
        EXPECT_EQ(after->HasFile(PathOf("b.txt")), stored);
        EXPECT_EQ(after->GetManifestHash() == advanced, stored);
        EXPECT_EQ(added, stored);
        rolledBack += !added;
        if (!failed)
            break;
    }
    EXPECT_GT(rolledBack, 0);
}

} // namespace
