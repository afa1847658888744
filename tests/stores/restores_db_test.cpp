/*
 * Checks how restore requests are stored in the SQLite state file and handed on to whoever carries
 * them out. A request is written by RequestRestore, taken by StartRestore, read a range at a time,
 * marked file by file and ended with a result; the tests walk that path and stop, repeat or
 * disturb it at different points. The store's own calls are set against plain SQL run on the same
 * file, which both shows the raw rows and plays another process changing them. The fixture's log
 * text is the other witness: a case that should run smoothly expects it empty, a refused one looks
 * for its message.
 */
#include "runtime/results/result_codes.h"
#include "runtime/settings/user_info.h"
#include "stores/restores/restores.h"
#include "stores/state/state_database.h"
#include "tests/stores/stores_fixture.h"

#include <thread>

namespace {

// The account a request is written for.
constexpr DWORD kRequester = 1001;

class RestoresDbTest : public StoresTest {
protected:
    void SetUp() override
    {
        StoresTest::SetUp();
        // A fatal failure here keeps the test body from running, so no test goes on without the
        // state file its SQL and its store both need.
        ASSERT_TRUE(PrepareStateDb());
    }

    std::string StateFile() const { return DataFile("state.dat"); }

    // Gives rows at the edges of what the columns must carry: a size of 0 and one of 1LL << 40, a
    // ctime of 0, both values of the overwrite flag, a target that differs from the manifest path
    // and a name outside ASCII. The arguments after the two paths are size, overwrite, ctime,
    // timestamp and attributes, so ctime comes before timestamp.
    static std::vector<RestoreFile> ThreeFiles()
    {
        return {
            RestoreFile(wxS("C:\\docs\\a.txt"), wxS("C:\\docs\\a.txt"), 10, true, 1600000000, 1700000000, 0x20),
            // Times and attributes use all 32 bits.
            RestoreFile(wxS("C:\\docs\\b.txt"), wxS("D:\\restored\\b.txt"), 0, false, 0, 4000000000u, 0x80000021u),
            RestoreFile(wxS("C:\\docs\\\u00e9t\u00e9.txt"), wxS("C:\\docs\\\u00e9t\u00e9.txt"), 1LL << 40, false,
                        4100000000u, 1, 0x2127),
        };
    }

    // Takes the request and reads every range of its files.
    static bool Take(RestoresDb& restores, std::int64_t restoreId, TakenRestore& taken,
                     std::vector<RestoreFile>& files)
    {
        // Emptied before anything can fail, so that after a refused take the caller sees no files
        // left over from an earlier one.
        files.clear();
        if (!restores.StartRestore(restoreId, taken))
            return false;
        // StartRestore hands out only the ranges, not the files. Walking them in order and
        // appending keeps the files in the order they were requested, which the tests rely on when
        // they compare by index.
        for (std::size_t range = 0; range < taken.ranges.size(); ++range) {
            // ReadRestoreRange replaces what its vector held, so each range needs a vector of its
            // own before it is appended to the whole.
            std::vector<RestoreFile> part;
            if (!restores.ReadRestoreRange(restoreId, taken, range, part))
                return false;
            files.insert(files.end(), part.begin(), part.end());
        }
        return true;
    }

    // Compares just what the requester supplied. The row id, the done flag and the restore time
    // are filled in by the store and differ between a requested and a stored file, so the tests
    // check those themselves.
    static void ExpectSameRequestFields(const RestoreFile& stored, const RestoreFile& requested)
    {
        EXPECT_EQ(stored.manifestPath, requested.manifestPath);
        EXPECT_EQ(stored.targetPath, requested.targetPath);
        EXPECT_EQ(stored.fileSize, requested.fileSize);
        EXPECT_EQ(stored.overwrite, requested.overwrite);
        EXPECT_EQ(stored.ctime, requested.ctime);
        EXPECT_EQ(stored.timestamp, requested.timestamp);
        EXPECT_EQ(stored.attributes, requested.attributes);
    }
};

TEST_F(RestoresDbTest, RequestRoundTrips)
{
    const std::vector<RestoreFile> requested = ThreeFiles();
    RestoresDb restores;
    ASSERT_TRUE(restores.IsOpen());
    // The empty machine id and alias stand for this machine: the row read back below holds
    // GetMachineId() and the cached computer name in their place.
    const std::int64_t restoreId = restores.RequestRestore(requested, wxS(""), wxS(""), wxS("key name"), kRequester);
    ASSERT_GT(restoreId, 0);
    // A fresh request has the result -1 and neither a start nor an end time. The start time must
    // still be null here, because only the take further down sets it.
    EXPECT_EQ(SqliteOutput(StateFile(), "SELECT machine_id, machine_alias, encryption_key, internal, result, "
                                        "start_time IS NULL, end_time IS NULL, request_time > 1600000000 FROM restores;\n"),
              GetMachineId().utf8_string() + "|" + GetCachedComputerName().utf8_string() + "|key name|0|-1|1|1|1\n");
    // Reads the raw columns, so that two conversions cancelling each other out in the store would
    // still show. 0x80000021 must be stored as 2147483681 and the time 4000000000 as itself;
    // passed through a signed 32-bit value both would turn negative.
    EXPECT_EQ(SqliteOutput(StateFile(), "SELECT timestamp, ctime, attributes, file_size, overwrite, "
                                        "restore_time IS NULL FROM restore_files ORDER BY rowid;\n"),
              "1700000000|1600000000|32|10|1|1\n4000000000|0|2147483681|0|0|1\n1|4100000000|8487|1099511627776|0|1\n");
    std::vector<std::int64_t> open;
    ASSERT_TRUE(restores.GetOpenRestores(open));
    EXPECT_EQ(open, std::vector<std::int64_t>{restoreId});

    std::vector<RestoreFile> files;
    TakenRestore taken;
    ASSERT_TRUE(Take(restores, restoreId, taken, files));
    // The take must give back the machine id that was filled in, not the empty one the request was
    // made with.
    EXPECT_EQ(taken.machineId, GetMachineId());
    EXPECT_EQ(taken.encryptionKey, wxS("key name"));
    EXPECT_FALSE(taken.internal);
    EXPECT_FALSE(taken.resumed);
    EXPECT_EQ(taken.requester, std::int64_t(kRequester));
    EXPECT_EQ(taken.fileCount, 3);
    // The sizes are 10, 0 and 2^40, so the total does not fit in 32 bits and must be summed in a
    // wider type.
    EXPECT_EQ(taken.totalSize, 10 + (1LL << 40));
    ASSERT_EQ(files.size(), requested.size());
    for (size_t index = 0; index < files.size(); ++index) {
        ExpectSameRequestFields(files[index], requested[index]);
        EXPECT_FALSE(files[index].done);
        // The row id is how a file is found again when it is marked, so each file read from the
        // store needs a real one.
        EXPECT_GT(files[index].rowId, 0);
    }
    EXPECT_EQ(SqliteOutput(StateFile(), "SELECT start_time > 1600000000 FROM restores;\n"), "1\n");
    EXPECT_EQ(log.text, "");
    ExpectIntegrity(StateFile());
}

TEST_F(RestoresDbTest, AnOpenRequestIsTakenUntilItIsComplete)
{
    RestoresDb restores;
    const std::int64_t first = restores.RequestRestore(ThreeFiles(), wxS("machine-1"), wxS("one"), wxS(""), kRequester);
    const std::int64_t second = restores.RequestRestore(ThreeFiles(), wxS("machine-2"), wxS("two"), wxS(""), kRequester, true);
    // Ids rise with each request. The list of open requests below is expected in that order,
    // oldest first.
    ASSERT_LT(first, second);

    std::vector<std::int64_t> open;
    ASSERT_TRUE(restores.GetOpenRestores(open));
    EXPECT_EQ(open, (std::vector<std::int64_t>{first, second}));
    std::vector<RestoreFile> files;
    TakenRestore taken;
    // Taking a request does not close it. The first pass gets it fresh, the second finds it
    // already started and gets resumed as true, as after a service that stopped halfway.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_TRUE(Take(restores, first, taken, files)) << "an interrupted request is taken again";
        EXPECT_EQ(taken.machineId, wxS("machine-1"));
        EXPECT_EQ(taken.resumed, attempt == 1);
    }
    ASSERT_TRUE(restores.MarkRestoreComplete(first, 0));
    // Once a result is stored the request can't be taken again, while the other open request stays
    // available.
    EXPECT_FALSE(Take(restores, first, taken, files));
    ASSERT_TRUE(Take(restores, second, taken, files));
    EXPECT_TRUE(taken.internal);
    // A negative result ends a request as well as 0 does; it is the value -1 that goes with an
    // open one.
    ASSERT_TRUE(restores.MarkRestoreComplete(second, -9));

    ASSERT_TRUE(restores.GetOpenRestores(open));
    EXPECT_TRUE(open.empty());
    EXPECT_FALSE(Take(restores, second, taken, files));
    // The vector still held the second request's files from the take above, so this shows that a
    // refused take leaves none of them behind.
    EXPECT_TRUE(files.empty());
    // No request has this id. Marking it must fail and be logged rather than pass as an update
    // that touched no row.
    EXPECT_FALSE(restores.MarkRestoreComplete(second + 1, 0));
    EXPECT_NE(log.text.find("Error marking restore complete didn't find restore."), std::string::npos) << log.text;
    ExpectIntegrity(StateFile());
}

// The digest a request was announced with still holds when it is resumed:
// the service changes none of what it covers.
TEST_F(RestoresDbTest, PartlyRestoredRequestComesBackWithItsDoneFilesAndItsDigest)
{
    RestoresDb restores;
    const std::int64_t restoreId = restores.RequestRestore(ThreeFiles(), wxS("m"), wxS("a"), wxS(""), kRequester);
    ASSERT_GT(restoreId, 0);
    std::int64_t requester = 0;
    RestoreDigestValue announced{};
    // The digest can be read before the request is taken, and the take must then report the same
    // value.
    ASSERT_TRUE(restores.ReadRestoreDigest(restoreId, requester, announced));
    EXPECT_EQ(requester, kRequester);
    std::vector<RestoreFile> files;
    TakenRestore taken;
    ASSERT_TRUE(Take(restores, restoreId, taken, files));
    EXPECT_EQ(taken.digest, announced);
    files[0].done = true;
    files[0].restoreTime = 1234;
    // Changes the target in memory only. Marking must store the done state and the restore time
    // but not this path, as the target belongs to what the digest covers; the resumed take expects
    // the old path again.
    files[0].targetPath = wxS("C:\\docs\\a (1).txt");
    files[2].done = true;
    // A restore time of 0 is still a time. The file must come back as done, so done has to follow
    // from the column being set and not from its value being other than zero.
    files[2].restoreTime = 0;
    // The whole list goes in, with files[1] not done. It must be left unmarked and come back below
    // as still to be restored.
    ASSERT_TRUE(restores.MarkRestoreFileComplete(files));

    std::vector<RestoreFile> again;
    TakenRestore resumed;
    ASSERT_TRUE(Take(restores, restoreId, resumed, again));
    EXPECT_EQ(resumed.digest, announced);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_TRUE(again[0].done);
    EXPECT_EQ(again[0].restoreTime, 1234);
    EXPECT_EQ(again[0].targetPath, wxS("C:\\docs\\a.txt"));
    EXPECT_FALSE(again[1].done);
    EXPECT_TRUE(again[2].done);
    EXPECT_EQ(again[2].restoreTime, 0);
    ExpectIntegrity(StateFile());
}

// The files are read a range at a time after the request was taken: a
// range whose rows changed since is refused, the others still read, and
// a restore time set by anyone only changes a file's done flag.
TEST_F(RestoresDbTest, ARangeChangedAfterTheRequestWasTakenIsRefused)
{
    std::vector<RestoreFile> many;
    // Two full ranges and three rows more give exactly three ranges, so there is a middle one to
    // damage with an intact neighbour on either side.
    for (std::size_t index = 0; index < 2 * kRestoreRangeRows + 3; ++index)
        many.emplace_back(wxString::Format("C:\\f%d", int(index)), wxString::Format("C:\\out\\f%d", int(index)),
                          1, false, 0, 1700000000, 0x20);
    // Each change is a single statement against one row. The first four touch what a range is
    // checked by; the last sets only the restore time, which ordinary progress changes too and
    // which must therefore not lead to a refusal.
    const struct {
        const char* name;
        const char* change; // on the middle range's first row, ROW
        bool refused;
    } cases[] = {
        {"a target changed", "UPDATE restore_files SET target_path = 'C:\\etc\\passwd' WHERE rowid = ROW;", true},
        {"a row deleted", "DELETE FROM restore_files WHERE rowid = ROW;", true},
        {"a version changed", "UPDATE restore_files SET timestamp = 1 WHERE rowid = ROW;", true},
        {"an overwrite flag set", "UPDATE restore_files SET overwrite = 1 WHERE rowid = ROW;", true},
        {"a restore time set", "UPDATE restore_files SET restore_time = 5 WHERE rowid = ROW;", false},
    };
    RestoresDb restores;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Every case makes a request of its own, since the change made for the case before stays
        // in the file.
        const std::int64_t restoreId = restores.RequestRestore(many, wxS("m"), wxS("a"), wxS(""), kRequester);
        TakenRestore taken;
        ASSERT_TRUE(restores.StartRestore(restoreId, taken));
        EXPECT_EQ(taken.fileCount, std::int64_t(many.size()));
        ASSERT_EQ(taken.ranges.size(), 3u);
        std::string change = test.change;
        // Row ids of one request follow each other, so the id after the first range's last row is
        // the first row of the middle range. The search is case-sensitive and passes over the
        // lowercase rowid in the statement.
        change.replace(change.find("ROW"), 3, std::to_string(taken.ranges[0].lastRowId + 1));
        SqliteOutput(StateFile(), change + "\n");
        // Rows added after the take are not the request's.
        SqliteOutput(StateFile(), "INSERT INTO restore_files(restore_id, manifest_path, file_size, timestamp, ctime, "
                                  "attributes, target_path, overwrite) VALUES(" +
                                      std::to_string(restoreId) + ", 'C:\\x', 1, 1, 0, 0, 'C:\\etc\\x', 1);\n");
        std::vector<RestoreFile> files;
        // The range before the changed one must still be complete; the damage is found range by
        // range and not for the request as a whole.
        ASSERT_TRUE(restores.ReadRestoreRange(restoreId, taken, 0, files));
        EXPECT_EQ(files.size(), kRestoreRangeRows);
        EXPECT_EQ(restores.ReadRestoreRange(restoreId, taken, 1, files), !test.refused);
        // A refused range leaves the vector empty, although it was full from range 0. A caller
        // thus never goes on with files from another range or with part of the refused one.
        EXPECT_EQ(files.size(), test.refused ? 0u : kRestoreRangeRows);
        if (!test.refused) {
            // The restore time of 5 was written after the take, yet it shows here: the done flag
            // is read with the range and not fixed when the request was taken.
            EXPECT_TRUE(files.front().done);
        }
        ASSERT_TRUE(restores.ReadRestoreRange(restoreId, taken, 2, files));
        // The row inserted after the take has the same restore id and a higher row id than these.
        // Still three files come back, not four, because the range ends at the last row known when
        // the request was taken.
        ASSERT_EQ(files.size(), 3u);
        EXPECT_EQ(files.back().manifestPath, many.back().manifestPath);
        EXPECT_EQ(log.text.find("its files changed after it was taken") != std::string::npos, test.refused);
        // Cleared so that the message of one refused case can't be found again in the next one.
        log.text.clear();
    }
    ExpectIntegrity(StateFile());
}

TEST_F(RestoresDbTest, MarkingABatchWithAMissingRowChangesNothing)
{
    RestoresDb restores;
    const std::int64_t restoreId = restores.RequestRestore(ThreeFiles(), wxS("m"), wxS("a"), wxS(""), kRequester);
    ASSERT_GT(restoreId, 0);
    std::vector<RestoreFile> files;
    TakenRestore taken;
    ASSERT_TRUE(Take(restores, restoreId, taken, files));
    // Removes the third row behind the store's back, after the files were read. Two of the three
    // files to be marked therefore still exist, and only one is missing.
    SqliteOutput(StateFile(), "DELETE FROM restore_files WHERE rowid = " + std::to_string(files[2].rowId) + ";\n");
    // Taken after the deletion, so that the only difference the later dump could show is one made
    // by the marking.
    const std::string before = SqliteOutput(StateFile(), ".dump restore_files\n");
    for (RestoreFile& file : files) {
        file.done = true;
        file.restoreTime = 7;
        file.targetPath += wxS(".new");
    }
    EXPECT_FALSE(restores.MarkRestoreFileComplete(files));
    EXPECT_NE(log.text.find("Error marking restore file complete didn't find restore file."), std::string::npos)
        << log.text;
    // The two rows that exist must be unmarked as well. Had the batch been kept up to the missing
    // row, a restore time of 7 would appear in this dump.
    EXPECT_EQ(SqliteOutput(StateFile(), ".dump restore_files\n"), before);
    ExpectIntegrity(StateFile());
}

TEST_F(RestoresDbTest, ConcurrentMarkingIsAllOrNothing)
{
    std::vector<RestoreFile> many;
    for (int index = 0; index < 50; ++index)
        many.emplace_back(wxString::Format("C:\\f%d", index), wxString::Format("C:\\f%d", index), 1, false, 0, 1, 0);
    // Filled once before the threads start and only read afterwards, which is why both writers can
    // share it by reference.
    std::vector<RestoreFile> files;
    {
        // The inner block closes this store before the writers open theirs, so the request is
        // complete in the file and no third connection of the test stays open beside them.
        RestoresDb restores;
        const std::int64_t restoreId = restores.RequestRestore(many, wxS("m"), wxS("a"), wxS(""), kRequester);
        ASSERT_GT(restoreId, 0);
        TakenRestore taken;
        ASSERT_TRUE(Take(restores, restoreId, taken, files));
    }
    // Two writers with connections of their own mark every file with their
    // own time; a third process must only ever see one writer's batch.
    const auto marker = [&files](std::int64_t restoreTime) {
        RestoresDb restores;
        // Each writer changes its own copy; setting the times in the shared list would be a data
        // race.
        std::vector<RestoreFile> mine = files;
        for (RestoreFile& file : mine) {
            file.done = true;
            file.restoreTime = restoreTime;
        }
        // Twenty rounds make the two writers overlap again and again. Each call must succeed, so a
        // writer that meets the other's lock has to wait for it rather than fail.
        for (int round = 0; round < 20; ++round)
            EXPECT_TRUE(restores.MarkRestoreFileComplete(mine));
    };
    std::thread first(marker, 1);
    std::thread second(marker, 2);
    // Before the first batch all times are null and count as the single value -1; afterwards all
    // are 1 or all are 2. A half-written batch would give a count of 2. The timeout lets the
    // reader wait for a writer's lock instead of ending with an error.
    for (int look = 0; look < 10; ++look)
        EXPECT_EQ(SqliteOutput(StateFile(), ".timeout 60000\nSELECT count(DISTINCT ifnull(restore_time, -1)) "
                                            "FROM restore_files;\n"),
                  "1\n");
    // Both writers must have ended before the log and the file are judged, as they could otherwise
    // still be adding to them.
    first.join();
    second.join();
    EXPECT_EQ(log.text, "");
    ExpectIntegrity(StateFile());
}

TEST_F(RestoresDbTest, StatusOfARequest)
{
    RestoresDb restores;
    const std::int64_t restoreId = restores.RequestRestore(ThreeFiles(), wxS("m"), wxS("a"), wxS(""), kRequester);
    std::int32_t result = 0;
    // False has two meanings here, told apart by the result: -3 for an id that doesn't exist and
    // -1 for a request that is still open. True comes only with a stored result, such as the 42
    // below.
    EXPECT_FALSE(restores.GetRestoreStatus(restoreId + 1, result));
    EXPECT_EQ(result, -3);
    EXPECT_FALSE(restores.GetRestoreStatus(restoreId, result));
    EXPECT_EQ(result, -1);
    ASSERT_TRUE(restores.MarkRestoreComplete(restoreId, 42));
    EXPECT_TRUE(restores.GetRestoreStatus(restoreId, result));
    EXPECT_EQ(result, 42);
}

// The counts come from the files' rows and the kept count of the end;
// open and internal requests are no latest outcome.
TEST_F(RestoresDbTest, AnEndedRequestsOutcomeCountsItsFiles)
{
    RestoresDb restores;
    RestoreOutcome outcome;
    EXPECT_FALSE(restores.GetLatestRestoreOutcome(outcome));
    const std::int64_t asked = restores.RequestRestore(ThreeFiles(), wxS("m"), wxS("a"), wxS(""), kRequester);
    const std::int64_t internal =
        restores.RequestRestore(ThreeFiles(), wxS("m"), wxS("a"), wxS(""), kRequester, true);
    // The request exists but has not ended, so there is no outcome to give yet.
    EXPECT_FALSE(restores.GetRestoreOutcome(asked, outcome));
    TakenRestore taken;
    std::vector<RestoreFile> files;
    ASSERT_TRUE(Take(restores, asked, taken, files));
    // Two of the three files are done; the third stays open and is the one reported as kept when
    // the request ends.
    files[0].done = files[1].done = true;
    ASSERT_TRUE(restores.MarkRestoreFileComplete(files));
    ASSERT_TRUE(restores.MarkRestoreComplete(asked, ResultCode::RestoreFilesSkipped, 1));
    // The internal request was made later and ends later, so it would be the latest one if
    // internal requests counted.
    ASSERT_TRUE(restores.MarkRestoreComplete(internal, ResultCode::Ok));

    ASSERT_TRUE(restores.GetRestoreOutcome(asked, outcome));
    EXPECT_EQ(outcome.restoreId, asked);
    EXPECT_EQ(outcome.result, ResultCode::RestoreFilesSkipped);
    EXPECT_EQ(outcome.restored, 2);
    EXPECT_EQ(outcome.kept, 1);
    // Three rows less two done leave one not restored. The kept file is that same one: kept is a
    // number passed in at the end, not a further share of the rows.
    EXPECT_EQ(outcome.notRestored, 1);
    RestoreOutcome latest;
    ASSERT_TRUE(restores.GetLatestRestoreOutcome(latest));
    EXPECT_EQ(latest.restoreId, asked);
}

TEST_F(RestoresDbTest, FindOpenRestoreCountsRequestsWithoutResultAsOpen)
{
    const RestoreFile file(wxS("C:\\docs\\a.txt"), wxS("C:\\docs\\a.txt"), 10, false, 0, 1700000000, 0);
    RestoresDb restores;
    const auto request = [&](const wxString& machine) {
        return restores.RequestRestore({file}, machine, wxS("a"), wxS(""), kRequester, true);
    };
    // Three requests for this machine and one for another ask for the same file, so that only
    // their state and machine can decide which one is found.
    const std::int64_t finished = request(wxS(""));
    const std::int64_t withoutResult = request(wxS(""));
    const std::int64_t open = request(wxS(""));
    const std::int64_t otherMachine = request(wxS("other"));
    ASSERT_TRUE(restores.MarkRestoreComplete(finished, 0));
    // Request times in the order of the ids, the one without result first.
    SqliteOutput(StateFile(), "UPDATE restores SET request_time = 1000 + restore_id;\n"
                              "UPDATE restores SET result = NULL WHERE restore_id = " +
                                  std::to_string(withoutResult) + ";\n");

    // Two requests match, this one and the later one that is open in the ordinary way. The earlier
    // is returned, and its missing result must not hide it.
    EXPECT_EQ(restores.FindOpenRestore(file, wxS(""), kRequester), withoutResult);
    // An empty machine id and this machine's own id must lead to the same request.
    EXPECT_EQ(restores.FindOpenRestore(file, GetMachineId(), kRequester), withoutResult);
    EXPECT_EQ(restores.FindOpenRestore(file, wxS("other"), kRequester), otherMachine);
    // With a result of 0 the request has ended, and the search moves on to the next open one.
    SqliteOutput(StateFile(), "UPDATE restores SET result = 0 WHERE restore_id = " + std::to_string(withoutResult) + ";\n");
    EXPECT_EQ(restores.FindOpenRestore(file, wxS(""), kRequester), open);
    EXPECT_EQ(log.text, "");
}

// A request another administrator planted must never be taken for one's
// own: only a request of the same user for exactly that one file is.
TEST_F(RestoresDbTest, FindOpenRestoreTakesNoRequestAnyoneElseShaped)
{
    const RestoreFile file(wxS("simple.map"), wxS("C:\\tmp\\mine\\copy"), 10, true, 0, 1700000000, 0);
    RestoreFile otherTarget = file;
    otherTarget.targetPath = wxS("C:\\etc\\copy");
    RestoreFile otherVersion = file;
    otherVersion.timestamp = 1700000001;
    RestoreFile otherSize = file;
    otherSize.fileSize = 11;
    RestoreFile keeping = file;
    keeping.overwrite = false;
    const RestoreFile extra(wxS("C:\\docs\\a.txt"), wxS("C:\\etc\\passwd"), 1, true, 0, 1700000000, 0);
    // Every case differs from the wanted request in one respect only, so a lookup that ignored
    // that respect would find it.
    const struct {
        const char* name;
        std::vector<RestoreFile> files;
        DWORD requester;
        bool internal;
    } cases[] = {
        {"an extra row", {file, extra}, kRequester, true},
        {"another user's", {file}, kRequester + 1, true},
        {"not internal", {file}, kRequester, false},
        {"another target", {otherTarget}, kRequester, true},
        {"another version", {otherVersion}, kRequester, true},
        {"another size", {otherSize}, kRequester, true},
        {"not overwriting", {keeping}, kRequester, true},
    };
    RestoresDb restores;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_GT(restores.RequestRestore(test.files, wxS(""), wxS("a"), wxS(""), test.requester, test.internal), 0);
        // The requests stay open from case to case, so each lookup also runs against those planted
        // before it.
        EXPECT_EQ(restores.FindOpenRestore(file, wxS(""), kRequester), -1);
    }
    // The matching request is made last, behind seven open ones that nearly fit, and must be the
    // one found.
    const std::int64_t own = restores.RequestRestore({file}, wxS(""), wxS("a"), wxS(""), kRequester, true);
    EXPECT_EQ(restores.FindOpenRestore(file, wxS(""), kRequester), own);
}

TEST_F(RestoresDbTest, UnreadableStateFileLeavesTheStoreClosed)
{
    const std::string garbage(4096, 'x');
    root.WriteFile("var/lib/vantor/state.dat", garbage);
    RestoresDb restores;
    // The constructor doesn't throw on an unreadable file. Callers learn of it from IsOpen, and
    // the calls that follow must fail in their ordinary way: -1 for a new request, false for the
    // rest.
    EXPECT_FALSE(restores.IsOpen());
    EXPECT_NE(log.text.find("Failed to open state db for restores: "), std::string::npos) << log.text;
    EXPECT_EQ(restores.RequestRestore(ThreeFiles(), wxS("m"), wxS("a"), wxS(""), kRequester), -1);
    std::vector<std::int64_t> open;
    EXPECT_FALSE(restores.GetOpenRestores(open));
    EXPECT_FALSE(restores.MarkRestoreComplete(1, 0));
    // The file must be byte for byte what it was: the store neither repairs nor replaces a state
    // file it can't read.
    EXPECT_EQ(root.ReadFile("var/lib/vantor/state.dat"), garbage);
}

} // namespace
