/*
 * Each test backs files up to the reference server, stores a request for them in the restores
 * database, offers announcements of it and lets the restores thread run it. The outcome is then
 * read from several sides: the result in the database, the files below the test root, the RESTORE
 * session sizes seen by the server, the pushed events and the log. Announcing is a step apart from
 * storing, so tests can leave it out, make it as another user, or alter the request in between.
 * The database and the announcements are shared with the thread, so its helper stops the thread
 * before a test goes on.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
// The restores thread and the restore agent against the reference server:
// a request goes in batches of 501 files with the skipped files asked for
// again, its outcome lands in the restores database, a stop ends it with
// the stopper's code, and requests that cannot be run are closed with the
// reason instead of being taken again and again.
#include "net/reply_codes.h"
#include "runtime/settings/user_key.h"
#include "service/agents/agent_control.h"
#include "service/sending/backup_session.h"
#include "service/threads/restore_announcements.h"
#include "service/threads/restores_thread.h"
#include "stores/restores/restores_db.h"
#include "tests/service/data_session_fixture.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/support/base_library_environment.h"

#include <wx/utils.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace {

// Stands for an ordinary account, with kNobody + 1 as a second one. The log checks and one SQL
// statement below spell 65534 and 65535 out, so they must change along with it.
constexpr DWORD kNobody = 65534;

class RestoreAgentTest : public DataPathTest {
protected:
    void SetUp() override
    {
        DataPathTest::SetUp();
        // A fatal failure inside a helper only leaves that helper; the macro makes SetUp end too.
        ASSERT_NO_FATAL_FAILURE(SetUpServiceAccount());
        ASSERT_TRUE(SetEncryptionType(0));
        // The files are enciphered with the key a request of type 0 uses.
        ASSERT_TRUE(SetDefaultBlowfishKey(&key));
        SetAgentEventQueue(&events);
    }

    void TearDown() override
    {
        // The thread goes first so that it takes no further request, then a restore still running
        // is stopped and waited for. Only after that may the queue be detached, since a running
        // agent could still push events into it.
        restoresThread.Stop();
        StopRestore(CancelCode::User, StopWait::Join);
        SetAgentEventQueue(nullptr);
        DataPathTest::TearDown();
    }

    // Must come before Request is called for a record, because the request names the version by
    // the backup time in its patch. A failed assertion here leaves only this method; the test
    // itself goes on.
    void BackUp(PreparedBatch& batch)
    {
        ServerConnection connection;
        BackupSessionOutcome outcome;
        ASSERT_EQ(SendBackup(machineId, batch, connection, account, password, outcome, nullptr, nullptr, L""),
                  ResultCode::Ok);
    }

    // The target is given with backslashes and without a drive: "out\\a.txt" is requested as
    // C:\out\a.txt and read back as out/a.txt below the test root. Existing targets are not to be
    // overwritten. One record may serve several requests with different targets.
    static RestoreFile Request(const PreparedFile& record, const std::string& target)
    {
        const PatchInfo& patch = record.GetPatch();
        return RestoreFile(record.GetFileName(), L"C:\\" + wxString::FromUTF8(target), patch.filesize, false,
                           patch.ctime, patch.backuptime, patch.attribs);
    }

    // A request naming requester, announced by the clients of announcers
    // (by default the requester's own); the restores thread seals them.
    std::int64_t Store(const std::vector<RestoreFile>& files, DWORD requester,
                       std::optional<std::vector<DWORD>> announcers = std::nullopt)
    {
        // Leaving announcers out means the requester announces; an empty vector means nobody does,
        // which is how a test keeps a request waiting.
        RestoresDb restores;
        const std::int64_t id = restores.RequestRestore(files, machineId, wxString(), wxString(), requester);
        // Not an ASSERT, which cannot be used in a function that returns a value.
        EXPECT_NE(id, -1);
        for (const DWORD announcer : announcers.value_or(std::vector<DWORD>{requester}))
            OfferRestoreAnnouncement(id, announcer);
        return id;
    }

    // Runs the announced requests to their end (as at service start with
    // serviceStart); the result of request id.
    std::int32_t RunRequests(std::int64_t id, bool serviceStart = false)
    {
        restoresThread.StartIfNone(serviceStart);
        RestoresDb restores;
        std::int32_t result = 0;
        // There is no time limit here, so pass only a request that the thread will close. One
        // without an announcement stays open unless serviceStart is set.
        while (!restores.GetRestoreStatus(id, result))
            wxMilliSleep(10);
        // The thread's next pass forgets the ended request; then it ends.
        for (int waited = 0; waited < 6000 && ReadRestoreAnnouncements().count(id); ++waited)
            wxMilliSleep(10);
        // The wait above gives up after 6000 rounds of 10 ms, about a minute; this turns giving up
        // into a failure.
        EXPECT_EQ(ReadRestoreAnnouncements().count(id), 0u);
        restoresThread.Stop();
        return result;
    }

    // The event codes pushed so far, in order.

    bool Exists(const std::string& below) const { return std::filesystem::exists(root.Posix(below)); }

    // Declared before the thread holder, so it is destroyed after it.
    StatusQueue events;
    RestoresThreadHolder restoresThread;
};

TEST_F(RestoreAgentTest, ARequestGoesInBatchesOf501AndSkippedFilesAreAskedForInFourMorePasses)
{
    PreparedBatch batch;
    batch.push_back(Prepare("a.txt", "alpha"));
    batch.push_back(Prepare("b.bin", std::string(70000, 'b')));
    BackUp(batch);
    std::vector<RestoreFile> files;
    files.push_back(Request(*batch[0], "out\\a.txt"));
    // These paths were never backed up. They stand between the real files, so that the first batch
    // holds one file that is found (index 0) and the last holds two (1198 and 1199), with the
    // middle one finding nothing.
    for (int missing = 0; missing < 1197; ++missing)
        files.emplace_back(wxString::Format(L"C:\\files\\missing%d", missing),
                           wxString::Format(L"C:\\out\\missing%d", missing), 1, false, 0, 2000000000u, 0x20);
    files.push_back(Request(*batch[1], "out\\b.bin"));
    // The same version a second time, to another target: both rows must be filled, not just the
    // first with that path.
    files.push_back(Request(*batch[0], "out\\deep\\a.txt"));
    ASSERT_EQ(files.size(), 1200u);

    const std::int64_t id = Store(files, DWORD(geteuid()));
    // The files never found fail the request; the others are restored.
    EXPECT_EQ(RunRequests(id), ResultCode::RestoreFilesSkipped);

    EXPECT_EQ(root.ReadFile("out/a.txt"), "alpha");
    EXPECT_EQ(root.ReadFile("out/deep/a.txt"), "alpha");
    EXPECT_EQ(root.ReadFile("out/b.bin"), std::string(70000, 'b'));
    // The first pass asks for all 1200 files: 501 + 501 + 198. Three are found, so each of the
    // four later passes asks for the remaining 1197: 501 + 501 + 195.
    const std::vector<int> passes{501, 501, 198, 501, 501, 195, 501, 501, 195,
                                  501, 501, 195, 501, 501, 195};
    EXPECT_EQ(SessionSizes("RESTORE"), passes);
    EXPECT_NE(LogText().find("1197 files for restore skipped; retrying."), std::string::npos);
    // The full stop right after "skipped" matters: the retry message has a semicolon there, so
    // only the final message matches.
    EXPECT_NE(LogText().find("1197 files for restore skipped."), std::string::npos);

    // Each file's outcome is stored: a restore time only for those done.
    TakenRestore again;
    // A request that has ended cannot be started again.
    EXPECT_FALSE(RestoresDb().StartRestore(id, again));
    const std::vector<int> codes = PlainEventCodes(events);
    // Fatal, because the lines below index the vector and take its last element.
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes[0], int(PipeMessageCode::RestoreStart));
    EXPECT_EQ(codes[1], int(PipeMessageCode::RestoreTotal));
    EXPECT_EQ(codes.back(), int(PipeMessageCode::RestoreStop));
}

// The request is read from its store a range of rows at a time: one of
// more files than a range and a batch comes back whole, each file byte for
// byte and every row recorded.
TEST_F(RestoreAgentTest, ARequestLargerThanARangeAndABatchIsRestoredByteForByte)
{
    // The session sizes expected below are three, the last from 1 to 501 files. That needs 1003 to
    // 1503 files in all, so kRestoreRangeRows must lie between 403 and 903.
    constexpr int kFiles = int(kRestoreRangeRows) + 600;
    // Up to 96 equal letters followed by the index: 0 gives "0", 27 gives 27 times 'b' and then
    // "27". The number at the end makes every content different, so files that changed places are
    // noticed.
    const auto content = [](int index) {
        return std::string(std::size_t(index % 97), char('a' + index % 26)) + std::to_string(index);
    };
    PreparedBatch batch;
    for (int index = 0; index < kFiles; ++index)
        batch.push_back(Prepare("f" + std::to_string(index), content(index)));
    BackUp(batch);
    std::vector<RestoreFile> files;
    for (int index = 0; index < kFiles; ++index)
        files.push_back(Request(*batch[index], "out\\f" + std::to_string(index)));
    const std::int64_t id = Store(files, DWORD(geteuid()));
    EXPECT_EQ(RunRequests(id), ResultCode::Ok);

    // Fatal, so that one fault does not print a failure for every file.
    for (int index = 0; index < kFiles; ++index)
        ASSERT_EQ(root.ReadFile("out/f" + std::to_string(index)), content(index)) << index;
    EXPECT_EQ(SessionSizes("RESTORE"), (std::vector<int>{501, 501, kFiles - 1002}));
    // Read with the command line tool straight from the database file, so that the stored rows are
    // checked and not what RestoresDb reports.
    EXPECT_EQ(SqliteOutput(root.Posix("var/lib/vantor/state.dat"),
                           "SELECT count(*) FROM restore_files WHERE restore_time IS NULL;\n"),
              "0\n");
}

TEST_F(RestoreAgentTest, RequestsThatCannotRunAreClosedWithTheirReason)
{
    PreparedBatch batch;
    batch.push_back(Prepare("c.txt", "gamma"));
    BackUp(batch);
    const std::vector<RestoreFile> files{Request(*batch[0], "refused\\c.txt")};
    // The first case keeps encryption type 0, under which the file was backed up, so only the
    // requester is at fault. The other two name a valid requester and differ in the type alone.
    const struct {
        const char* name;
        DWORD requester;
        int encryptionType;
        std::int32_t result;
    } cases[] = {
        {"an unknown requester", 3999999u, 0, ResultCode::RestoreIdentityFailed},
        {"no key without an encryption type", DWORD(geteuid()), 2, ResultCode::NoEncryptionKey},
        {"an encryption type this version does not know", DWORD(geteuid()), 7, ResultCode::NoEncryptionKey},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(SetEncryptionType(test.encryptionType));
        const std::int64_t id = Store(files, test.requester);
        EXPECT_EQ(RunRequests(id), test.result);
    }
    // All three are closed before any session with the server is opened, and without even creating
    // the target folder.
    EXPECT_EQ(SessionSizes("RESTORE"), std::vector<int>{});
    EXPECT_FALSE(Exists("refused"));
}

TEST_F(RestoreAgentTest, ARequestRunsOnlyAsTheAccountThatRootOrThatAccountAnnounced)
{
    PreparedBatch batch;
    batch.push_back(Prepare("e.txt", "epsilon"));
    BackUp(batch);
    std::filesystem::create_directories(root.Posix("theirs"));
    // Giving a folder to another user needs root, so this test does too. The folder must belong to
    // the requester, or the two cases that succeed could not write into it.
    ASSERT_EQ(chown(root.Posix("theirs").c_str(), kNobody, kNobody), 0);
    const struct {
        const char* name;
        DWORD requester;
        std::vector<DWORD> announcers;
        std::int32_t result;
    } cases[] = {
        // state.dat is the administrators group's: a member may write
        // any requester into it, but not announce as root. An announcement
        // nobody may make is never recorded: the request waits unannounced.
        {"root named by another", 0, {kNobody}, ResultCode::RestoreIdentityFailed},
        {"another named by someone else", kNobody, {kNobody + 1}, ResultCode::RestoreIdentityFailed},
        {"nobody announced it", kNobody, {}, ResultCode::RestoreIdentityFailed},
        {"named by itself among others", kNobody, {kNobody + 1, kNobody}, ResultCode::Ok},
        {"another named by root", kNobody, {0}, ResultCode::Ok},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A file left by an earlier successful case would be taken for this one's, and would still
        // hold the name the restore is to use.
        std::filesystem::remove_all(root.Posix("theirs/e.txt"));
        const std::int64_t id = Store({Request(*batch[0], "theirs\\e.txt")}, test.requester, test.announcers);
        // Unannounced requests are refused by the pass at service start,
        // after the offers are sealed.
        EXPECT_EQ(RunRequests(id, test.result != ResultCode::Ok), test.result);
        struct stat status {};
        EXPECT_EQ(lstat(root.Posix("theirs/e.txt").c_str(), &status) == 0, test.result == ResultCode::Ok);
        if (test.result == ResultCode::Ok) {
            // The owner shows whose identity wrote the file: the requester's, even when root made
            // the announcement.
            EXPECT_EQ(status.st_uid, kNobody);
        }
    }
    EXPECT_NE(LogText().find("by user 65534: it names user 0."), std::string::npos);
    EXPECT_NE(LogText().find("no client announced it."), std::string::npos);
}

TEST_F(RestoreAgentTest, ARequestChangedAfterItsAnnouncementIsRefusedWithNothingWritten)
{
    PreparedBatch batch;
    batch.push_back(Prepare("g.txt", "gamma"));
    BackUp(batch);
    const struct {
        const char* name;
        const char* change;
    } cases[] = {
        {"another target", "UPDATE restore_files SET target_path = 'C:\\elsewhere\\g.txt'"},
        {"overwrite", "UPDATE restore_files SET overwrite = 1"},
        {"another version", "UPDATE restore_files SET timestamp = timestamp - 1"},
        {"a row added", "INSERT INTO restore_files(restore_id, manifest_path, file_size, timestamp, ctime, "
                        "attributes, target_path) SELECT restore_id, manifest_path, file_size, timestamp, ctime, "
                        "attributes, 'C:\\elsewhere\\h.txt' FROM restore_files"},
        {"another requester", "UPDATE restores SET requester = 65534"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::int64_t id = Store({Request(*batch[0], "mine\\g.txt")}, DWORD(geteuid()));
        {
            // Sealed here, before the change, so that the announcement stands for the request as
            // it was stored. Left to the thread, sealing would come after the change and find
            // nothing different. The block closes the database before the tool writes to it.
            RestoresDb restores;
            SealRestoreAnnouncements(restores);
        }
        // The condition is appended to each statement and keeps the change to this case's request,
        // as those of earlier cases are still in the tables. It fits the INSERT too, which ends in
        // a SELECT.
        SqliteOutput(root.Posix("var/lib/vantor/state.dat"),
                     std::string(test.change) + " WHERE restore_id = " + std::to_string(id) + ";\n");
        EXPECT_EQ(RunRequests(id), ResultCode::RestoreIdentityFailed);
        EXPECT_FALSE(Exists("mine"));
        EXPECT_FALSE(Exists("elsewhere"));
    }
    EXPECT_NE(LogText().find("its files changed after it was announced."), std::string::npos);
}

// Made-up ids, requests of others and more than a user's share are dropped
// as they are offered, so root's request still runs.
TEST_F(RestoreAgentTest, AFloodOfAnnouncementsCannotKeepAnotherUsersRequestFromRunning)
{
    PreparedBatch batch;
    batch.push_back(Prepare("k.txt", "kappa"));
    BackUp(batch);
    const std::int64_t roots = Store({Request(*batch[0], "roots\\k.txt")}, 0, std::vector<DWORD>{});
    // 2000 offers for ids that no request has, then one for root's request by a user who is not
    // its requester.
    for (std::int64_t madeUp = 1000; madeUp < 3000; ++madeUp)
        OfferRestoreAnnouncement(madeUp, kNobody);
    OfferRestoreAnnouncement(roots, kNobody);
    std::vector<std::int64_t> theirs;
    for (int request = 0; request < 20; ++request)
        theirs.push_back(Store({Request(*batch[0], "theirs\\k" + std::to_string(request))}, kNobody + 1,
                               std::vector<DWORD>{}));
    {
        // Seals what is left of the first offers, so that the second flood and root's own offer
        // arrive after that pass.
        RestoresDb restores;
        SealRestoreAnnouncements(restores);
    }
    // These requests exist and are offered by their own requester, so only the number waiting for
    // that user can turn them down.
    for (const std::int64_t id : theirs)
        OfferRestoreAnnouncement(id, kNobody + 1);
    // Offered last, after both floods, when a limit shared between users would already be used up.
    OfferRestoreAnnouncement(roots, 0);
    EXPECT_EQ(RunRequests(roots), ResultCode::Ok);
    EXPECT_EQ(root.ReadFile("roots/k.txt"), "kappa");
    EXPECT_NE(LogText().find("by user 65534: that user has too many waiting."), std::string::npos);
    EXPECT_NE(LogText().find("by user 65535: that user has too many waiting."), std::string::npos);
}

TEST_F(RestoreAgentTest, ARequestNotYetAnnouncedWaitsForItsAnnouncement)
{
    PreparedBatch batch;
    batch.push_back(Prepare("f.txt", "phi"));
    BackUp(batch);
    // Stored before the announced one, so the thread has to pass over an older request to reach
    // it. Both runs leave serviceStart unset, since the pass at service start would refuse a
    // request without an announcement.
    const std::int64_t waiting = Store({Request(*batch[0], "later\\f.txt")}, DWORD(geteuid()), std::vector<DWORD>{});
    const std::int64_t announced = Store({Request(*batch[0], "now\\f.txt")}, DWORD(geteuid()));
    EXPECT_EQ(RunRequests(announced), ResultCode::Ok);
    std::int32_t result = 0;
    EXPECT_FALSE(RestoresDb().GetRestoreStatus(waiting, result)) << "left open by a thread that runs meanwhile";
    EXPECT_FALSE(Exists("later"));
    OfferRestoreAnnouncement(waiting, DWORD(geteuid()));
    EXPECT_EQ(RunRequests(waiting), ResultCode::Ok);
    EXPECT_EQ(root.ReadFile("later/f.txt"), "phi");
}

TEST_F(RestoreAgentTest, ATargetTheRequesterMayNotWriteGetsNothing)
{
    PreparedBatch batch;
    batch.push_back(Prepare("d.txt", "delta"));
    BackUp(batch);
    root.WriteFile("locked/.keep", "");
    // Set explicitly so that the umask has no say: others may enter and list the folder but not
    // write. The requester announces the request itself, so the identity check is not what stops
    // it.
    ASSERT_EQ(chmod(root.Posix("locked").c_str(), 0755), 0);

    // One target needs only a new file in the folder, the other a new subfolder first; both ways
    // must be refused.
    const std::int64_t id = Store({Request(*batch[0], "locked\\d.txt"), Request(*batch[0], "locked\\sub\\d.txt")},
                                  kNobody);
    EXPECT_NE(RunRequests(id), ResultCode::Ok);
    EXPECT_FALSE(Exists("locked/d.txt"));
    EXPECT_FALSE(Exists("locked/sub"));
    // ls -A lists hidden names as well, so a temporary file left behind would show beside .keep.
    EXPECT_EQ(system(("test \"$(ls -A " + root.Posix("locked") + ")\" = .keep").c_str()), 0);
}

TEST_F(RestoreAgentTest, AStopDuringABatchClosesTheRequestWithTheStoppersCode)
{
    PreparedBatch batch;
    batch.push_back(Prepare("slow.bin", std::string(200000, 's')));
    BackUp(batch);
    // The reply trickles in, so the session is still reading at the stop.
    server->Command("split 16");
    const std::int64_t id = Store({Request(*batch[0], "slow\\slow.bin")}, DWORD(geteuid()));
    // RunRequests would wait for the end of the request, but this test has to step in while it
    // runs.
    restoresThread.StartIfNone();
    bool restoring = false;
    std::vector<int> codes;
    // Waits for the event that a file is being restored, so the stop falls inside the batch and
    // not before it. The events taken here are gone; the loop after the stop sees only later ones.
    // The unchecked cast relies on the queue holding PipeMessage objects.
    while (!restoring) {
        while (std::unique_ptr<PipeMessageBase> event = events.Pop()) {
            const auto& message = static_cast<const PipeMessage&>(*event);
            restoring |= message.code == PipeMessageCode::RestoringFile;
        }
        wxMilliSleep(5);
    }
    // Joining means the agent has ended on return, so the status and the stop event can be read at
    // once without polling.
    StopRestore(CancelCode::Standby, StopWait::Join);

    std::int32_t result = 0;
    EXPECT_TRUE(RestoresDb().GetRestoreStatus(id, result));
    EXPECT_EQ(result, CancelCode::Standby);
    std::int32_t stopValue = 0;
    while (std::unique_ptr<PipeMessageBase> event = events.Pop()) {
        const auto& message = static_cast<const PipeMessage&>(*event);
        if (message.code == PipeMessageCode::RestoreStop)
            stopValue = message.value;
    }
    EXPECT_EQ(stopValue, CancelCode::Standby);
    // The part of the file already received must not appear under the target name.
    EXPECT_FALSE(Exists("slow/slow.bin"));
    server->Command("split 0");
}

} // namespace
