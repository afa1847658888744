/*
 * Imports small manifests from generated server text and checks what the lookups answer: versions
 * by time, folder children, user values, the filename cache, files to rebase and backup times. In
 * the version and children lookups, time 0 asks for what is live now, -1 also takes in deletions,
 * and another value asks for the state at that moment. The shared fixture fills the manifest
 * before each of its tests, and the tests for children import their own records. Others use second
 * connections to see which locks a read holds and when it lets go of them, or run SQL on the
 * manifest's own connection.
 */
#include "tests/stores/manifest_fixture.h"

#include <algorithm>
#include <optional>

namespace manifest_test {
namespace {

class ManifestQueries : public ManifestTest {
protected:
    void SetUp() override
    {
        // GoogleTest calls only the most derived SetUp, so the base fixture's has to be called
        // here, before a manifest is opened.
        ManifestTest::SetUp();
        std::vector<Record> records = SampleRecords();
        // A patch after a whole file, and a network file.
        records.push_back({"C:\\docs\\sub\\b.txt",
                           {{1100000000, 1, 1, 10, -1, kHash, 10, 0}, {1200000000, 2, 2, 20, 5, kHash, 5, 0}}});
        // The one network name: it gives the network root query its single row, and lies outside
        // the folder the other names share.
        records.push_back({"\\\\server\\share\\c.txt", {{1200000000, 1, 1, 10, -1, kHash, 10, 0}}});
        manifest = OpenCurrent();
        // The key "empty" is stored with an empty value, so that a stored empty value can be told
        // from an absent key. If the import fails, GoogleTest skips the test body.
        ASSERT_TRUE(Import(*manifest, ServerText(records, {{"k", "v"}, {"empty", ""}})));
    }

    ManifestPtr manifest;
};

struct VersionCase {
    const char* name;
    std::string file;
    // 0 asks for the newest live version, -1 for the newest row even if it marks a deletion,
    // another value for the version in force at that time.
    std::int64_t time;
    std::optional<std::uint32_t> backuptime; // none: no version
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ManifestVersions : public ManifestQueries, public testing::WithParamInterface<VersionCase> {};

TEST_P(ManifestVersions, GetPatchInfoPicksTheVersionOfTheTime)
{
    std::unique_ptr<PatchInfo> version = manifest->GetPatchInfo(wxString(GetParam().file), GetParam().time);
    // Checked first and fatally, so that the expected time is read below only when the case has
    // one.
    ASSERT_EQ(version != nullptr, GetParam().backuptime.has_value());
    if (version) {
        EXPECT_EQ(version->backuptime, *GetParam().backuptime);
    }
}

// A time picks the latest version not after it: a.txt has versions at 1200000000 and 1200000100,
// so 1200000050 gives the first, 1200000100 itself the second and 1100000000 none. gone.txt was
// deleted at 1200000200, so 1200000100 still finds its version of 1200000000, while 1300000000 and
// 0 find none and -1 finds the deletion marker.
INSTANTIATE_TEST_SUITE_P(
    Manifest, ManifestVersions,
    testing::Values(VersionCase{"newestLive", "C:\\docs\\a.txt", 0, 1200000100},
                    VersionCase{"newestOfBoth", "C:\\docs\\a.txt", -1, 1200000100},
                    VersionCase{"atATimeBetween", "C:\\docs\\a.txt", 1200000050, 1200000000},
                    VersionCase{"atAnExactTime", "C:\\docs\\a.txt", 1200000100, 1200000100},
                    VersionCase{"beforeTheFirst", "C:\\docs\\a.txt", 1100000000, std::nullopt},
                    VersionCase{"deletedHasNoLiveVersion", "C:\\docs\\gone.txt", 0, std::nullopt},
                    VersionCase{"deletionMarkerIsTheNewestRow", "C:\\docs\\gone.txt", -1, 1200000200},
                    VersionCase{"deletedFileBeforeItsDeletion", "C:\\docs\\gone.txt", 1200000100, 1200000000},
                    VersionCase{"deletedFileAfterItsDeletion", "C:\\docs\\gone.txt", 1300000000, std::nullopt},
                    VersionCase{"fileWithoutVersions", "C:\\docs\\empty.txt", -1, std::nullopt},
                    VersionCase{"unknownFile", "C:\\nowhere", 0, std::nullopt}),
    [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST_F(ManifestQueries, AVersionReadsBackWithAllItsFields)
{
    // Falls between the two versions of a.txt and so reads the older one. The line below shows its
    // attributes in octal, 32 as 40, and has no backup time.
    std::unique_ptr<PatchInfo> version = manifest->GetPatchInfo("C:\\docs\\a.txt", 1200000050);
    ASSERT_TRUE(version);
    char line[PatchInfo::kPatchLineBufferSize];
    version->FormatPatchLine(line);
    EXPECT_EQ(std::string(line), "1199999000:1199990000:1024:-1:" + kHash + ":1024:40");
}

TEST_F(ManifestQueries, OnlyTheNewestRowMayBeAskedForItsChecksum)
{
    // A value no lookup has set: it must still be 7 afterwards, since a refused request leaves the
    // output alone. A checksum may be asked for only with time -1.
    std::int32_t checksum = 7;
    EXPECT_FALSE(manifest->GetPatchInfo("C:\\docs\\a.txt", 0, &checksum));
    EXPECT_EQ(checksum, 7);
    EXPECT_NE(log.text.find("Invalid GetPatchInfo request for checksum and not the latest patch."),
              std::string::npos);
}

TEST_F(ManifestQueries, NewestVersionsReadTogetherAnswerAsEachLookUpAndHoldNoLock)
{
    // Covers a live file, a deleted one, a name the manifest does not know and a file whose newest
    // version is a patch. The answers come in the order of the names, with a null version for the
    // unknown one.
    const std::vector<wxString> names = {"C:\\docs\\a.txt", "C:\\docs\\gone.txt", "C:\\nowhere",
                                         "C:\\docs\\sub\\b.txt"};
    const std::vector<StoredVersion> versions = manifest->GetNewestVersions(names);
    ASSERT_EQ(versions.size(), names.size());
    for (size_t index = 0; index < names.size(); ++index) {
        std::int32_t checksum = 0;
        const std::unique_ptr<PatchInfo> single = manifest->GetPatchInfo(names[index], -1, &checksum);
        ASSERT_EQ(versions[index].version != nullptr, single != nullptr) << names[index];
        if (!single)
            continue;
        char together[PatchInfo::kPatchLineBufferSize];
        char alone[PatchInfo::kPatchLineBufferSize];
        // Equal lines mean equal fields except for the backup time, which the line leaves out.
        versions[index].version->FormatPatchLine(together);
        single->FormatPatchLine(alone);
        EXPECT_EQ(std::string(together), std::string(alone));
        EXPECT_EQ(versions[index].checksum, checksum);
    }
    // A writer gets its lock at once: the read's transaction ended with the call.
    SqliteLockHolder writer(DataFile("manifest.dat"), "BEGIN EXCLUSIVE;");
    EXPECT_TRUE(writer.IsLocked());
}

TEST_F(ManifestQueries, ReadsTogetherHoldTheReadLockUntilTheyAreLetGo)
{
    ManifestReads reads(*manifest);
    // Starts at 1 and so makes one call of Next() fewer than kReadsHeld: the round is still open
    // after the loop, and the call further down completes it.
    for (int read = 1; read < ManifestReads::kReadsHeld; ++read) {
        reads.Next();
        ASSERT_TRUE(manifest->GetPatchInfo("C:\\docs\\a.txt", 0));
    }
    {
        // An exclusive transaction cannot start while the reads hold their lock. The block ends
        // this attempt before the second one is made.
        SqliteLockHolder writer(DataFile("manifest.dat"), "BEGIN EXCLUSIVE;");
        EXPECT_FALSE(writer.IsLocked());
    }
    // The last read of the round lets a waiting writer in.
    reads.Next();
    SqliteLockHolder writer(DataFile("manifest.dat"), "BEGIN EXCLUSIVE;");
    // The reads object is still in scope, so the lock was let go by Next() and not by the object's
    // end.
    EXPECT_TRUE(writer.IsLocked());
}

TEST_F(ManifestQueries, ReadsTogetherLeaveACallersTransactionOpen)
{
    wxSQLite3Database& database = manifest->GetDatabase();
    // The transaction belongs to the caller. The reads below run inside it and must neither commit
    // it nor roll it back when their object goes.
    database.ExecuteUpdate("begin transaction");
    database.ExecuteUpdate("INSERT INTO files (filename, checksum) VALUES ('C:\\added.txt', 0)");
    {
        ManifestReads reads(*manifest);
        reads.Next();
        EXPECT_TRUE(manifest->GetPatchInfo("C:\\docs\\a.txt", 0));
    }
    // Auto-commit stays off as long as a transaction is open. That the rollback then removes the
    // added row shows that nothing had committed it in between.
    EXPECT_FALSE(database.GetAutoCommit());
    database.ExecuteUpdate("rollback transaction");
    EXPECT_EQ(Sql("SELECT count(*) FROM files WHERE filename = 'C:\\added.txt';"), "0\n");
}

TEST_F(ManifestQueries, UserValues)
{
    EXPECT_EQ(manifest->GetManifestHash(), kDefaultManifestHash);
    // The default stands in for a missing key only, not for a stored empty value.
    EXPECT_EQ(manifest->GetUserValue("empty", "default"), "");
    EXPECT_EQ(manifest->GetUserValue("absent", "default"), "default");
    manifest->SetManifestHash(kOtherHash);
    manifest->SetUserValue("k", "w");
    EXPECT_EQ(manifest->GetManifestHash(), kOtherHash);
    EXPECT_EQ(Sql("SELECT value FROM user WHERE key='k';"), "w\n");
    std::vector<wxString> keys = manifest->GetUserKeys();
    std::sort(keys.begin(), keys.end());
    // The manifest hash is kept among the user values under "_hash", so it shows up in the keys
    // once it has been set.
    EXPECT_EQ(keys, (std::vector<wxString>{"_hash", "empty", "k"}));

    // Changes through this handle are ignored: the first handle must still read the other hash and
    // find its file.
    ManifestPtr readOnly = OpenCurrent(true);
    readOnly->SetManifestHash(kHash);
    readOnly->Clear();
    EXPECT_EQ(manifest->GetManifestHash(), kOtherHash);
    EXPECT_TRUE(manifest->HasFile("C:\\docs\\a.txt"));
}

TEST_F(ManifestQueries, TheFilenameCacheHoldsTheLiveFiles)
{
    const FilenameCache* cache = manifest->GetFilenameCache();
    ASSERT_TRUE(cache);
    // gone.txt, which is deleted, and empty.txt, which has no versions, are left out.
    EXPECT_EQ(*cache, (FilenameCache{"C:\\docs\\a.txt", "C:\\docs\\sub\\b.txt", "\\\\server\\share\\c.txt"}));
    std::vector<wxString> found;
    manifest->FindFile("C:\\docs\\a.txt", found);
    // FindFile adds to the list without clearing it, so the name found by the first call stays and
    // the deleted file adds nothing.
    manifest->FindFile("C:\\docs\\gone.txt", found);
    EXPECT_EQ(found, std::vector<wxString>{"C:\\docs\\a.txt"});
}

// The cache holds the bytes SQLite reads and looks up a wide name's: both
// must be the same name, to the code unit.
TEST_F(ManifestQueries, HasFileMatchesNamesExactly)
{
    // No stored name holds "/": the import refuses it as a separator.
    const char* const stored[] = {"C:\\Docs\\Mixed.txt", "C:\\docs\\mixed.txt",
                                  "C:\\u\xc3\x9c\\\xe2\x82\xac\xf0\x9f\x98\x80.txt"};
    std::vector<Record> records;
    for (const char* name : stored)
        records.push_back({name, {{1200000000, 1, 1, 10, -1, kHash, 10, 0}}});
    ManifestPtr other = OpenCurrent();
    ASSERT_TRUE(Import(*other, ServerText(records)));

    // The names that must fail differ from a stored one by letter case, also outside ASCII, by a
    // missing character, by a slash for a backslash or by a trailing space: the lookup adapts none
    // of these.
    const struct {
        const char* name; // UTF-8
        bool has;
    } cases[] = {
        {"C:\\Docs\\Mixed.txt", true},
        {"C:\\docs\\mixed.txt", true},
        {"C:\\DOCS\\MIXED.TXT", false},
        {"C:\\u\xc3\x9c\\\xe2\x82\xac\xf0\x9f\x98\x80.txt", true},
        {"C:\\u\xc3\xbc\\\xe2\x82\xac\xf0\x9f\x98\x80.txt", false},
        {"C:\\u\xc3\x9c\\\xe2\x82\xac.txt", false},
        {"C:/Docs/Mixed.txt", false},
        {"C:\\Docs/Mixed.txt", false},
        {"C:\\Docs\\Mixed.tx", false},
        {"C:\\Docs\\Mixed.txt ", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(other->HasFile(wxString::FromUTF8(c.name)), c.has) << c.name;
    std::vector<wxString> names;
    // The keys are string views, so their length is passed along instead of relying on a
    // terminating NUL.
    for (const std::string_view& key : *other->GetFilenameCache())
        names.push_back(wxString::FromUTF8(key.data(), key.size()));
    std::sort(names.begin(), names.end());
    std::vector<wxString> expected;
    for (const char* name : stored)
        expected.push_back(wxString::FromUTF8(name));
    std::sort(expected.begin(), expected.end());
    // Only the three names of this import are expected, none of those from SetUp.
    EXPECT_EQ(names, expected);
}

TEST_F(ManifestQueries, FilesToRebaseArePatchesWithoutARecentWholeFile)
{
    // The leftover entry shows that the call empties the list before it fills it.
    std::vector<wxString> names{"stale"};
    manifest->GetFilesToRebase(names, 1000000000);
    EXPECT_TRUE(names.empty());
    // b.txt has its whole file at 1100000000 and a patch after it, so it is due once the limit
    // lies above that time. a.txt follows at 1200000001, as its whole file dates from 1200000000.
    // c.txt is older than that limit too but has no patch, so it is not listed.
    manifest->GetFilesToRebase(names, 1150000000);
    EXPECT_EQ(names, std::vector<wxString>{"C:\\docs\\sub\\b.txt"});
    manifest->GetFilesToRebase(names, 1200000001);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<wxString>{"C:\\docs\\a.txt", "C:\\docs\\sub\\b.txt"}));
}

TEST_F(ManifestQueries, ClearEmptiesEveryTable)
{
    // Asking before Clear() gets the names looked up once, so the second answer also shows that no
    // earlier name lingers.
    ASSERT_TRUE(manifest->HasFile("C:\\docs\\a.txt"));
    manifest->Clear();
    EXPECT_FALSE(manifest->HasFile("C:\\docs\\a.txt"));
    // Counts cannot be negative, so a sum of 0 means that each of the four tables is empty.
    EXPECT_EQ(Sql("SELECT (SELECT count(*) FROM files) + (SELECT count(*) FROM patches) + "
                  "(SELECT count(*) FROM deleted_patches) + (SELECT count(*) FROM user);"),
              "0\n");
}

TEST_F(ManifestQueries, HasAdditionalSlashFindsTheNextBackslash)
{
    // The result is the zero-based index of the first backslash after the given index, and 0 if
    // there is none. In "C:\docs\sub\b.txt" the backslashes stand at 2, 7 and 11, so 2 gives 7 and
    // 11 gives 0. Index 0 is never a match, which keeps 0 free to mean none.
    const struct {
        const char* arguments;
        int index;
    } cases[] = {
        {"9, 'C:\\docs\\sub\\b.txt'", 11}, // after "C:\docs\", skipping its own backslash
        {"2, 'C:\\docs\\sub\\b.txt'", 7},
        {"11, 'C:\\docs\\sub\\b.txt'", 0}, // no further backslash
        {"3, '\\\\server\\share'", 8},
        {"40, 'C:\\a'", 0},               // the text ends first
        {"NULL, 'a\\b\\c'", 1},           // NULL counts as 0, position 0 skipped
        {"1, NULL", 0},
    };
    for (const auto& c : cases) {
        wxSQLite3ResultSet rows =
            manifest->GetDatabase().ExecuteQuery(wxString("SELECT HasAdditionalSlash(") + c.arguments + ")");
        ASSERT_TRUE(rows.NextRow());
        EXPECT_EQ(rows.GetInt(0), c.index) << c.arguments;
    }
}

TEST_F(ManifestQueries, BrowsingStatementsRunOnTheSharedConnection)
{
    wxSQLite3Statement& roots = manifest->GetStatement(ManifestStatement::NetworkRoots);
    wxSQLite3ResultSet rows = roots.ExecuteQuery();
    ASSERT_TRUE(rows.NextRow());
    EXPECT_EQ(rows.GetString(0), "\\\\server");
    EXPECT_FALSE(rows.NextRow());
    // The statement is shared by all users of the manifest, so it is reset after use and ready to
    // be run or bound again.
    roots.Reset();

    std::vector<wxString> names;
    // The callback keeps a reference to the local list, so the statement may run only while that
    // list exists.
    manifest->SetStringCallback([&names](const wxString& name) { names.push_back(name); });
    wxSQLite3Statement& callback = manifest->GetStatement(ManifestStatement::NamesThroughCallback);
    wxSQLite3ResultSet calls = callback.ExecuteQuery();
    // The rows themselves hold NULL; stepping through them is what makes the callback receive the
    // names.
    while (calls.NextRow())
        EXPECT_TRUE(calls.IsNull(0));
    callback.Reset();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<wxString>{"C:\\docs\\a.txt", "C:\\docs\\sub\\b.txt", "\\\\server\\share\\c.txt"}));

    wxSQLite3Statement& subFolders = manifest->GetStatement(ManifestStatement::SubFolders);
    subFolders.Bind(1, "C:\\docs\\");
    // "]" follows the backslash in ASCII, so the two bounds enclose just the names that begin with
    // "C:\docs\". The third value, 8, is the length of that prefix.
    subFolders.Bind(2, "C:\\docs]");
    subFolders.Bind(3, 8);
    wxSQLite3ResultSet folders = subFolders.ExecuteQuery();
    ASSERT_TRUE(folders.NextRow());
    EXPECT_EQ(folders.GetString(0), "sub");
    EXPECT_FALSE(folders.NextRow());
    subFolders.Reset();
}

struct ChildrenCase {
    const char* name;
    // Accepted with or without a trailing backslash.
    std::string folder;
    std::int64_t time;
    std::vector<wxString> names;
};

class ManifestChildren : public ManifestTest, public testing::WithParamInterface<ChildrenCase> {};

TEST_P(ManifestChildren, GetRecursiveChildrenFollowsTheTime)
{
    std::vector<Record> records = SampleRecords();
    records.push_back({"C:\\docs\\sub\\b.txt", {{1100000000, 1, 1, 10, -1, kHash, 10, 0}}});
    // Neighbours of the folder's name that are not below it.
    records.push_back({"C:\\docs2\\c.txt", {{1100000000, 1, 1, 10, -1, kHash, 10, 0}}});
    // This name and the one in docs2 begin with "C:\docs" as well, so a comparison that left out
    // the backslash after the folder would return them.
    records.push_back({"C:\\docs.txt", {{1100000000, 1, 1, 10, -1, kHash, 10, 0}}});
    ManifestPtr manifest = OpenCurrent();
    ASSERT_TRUE(Import(*manifest, ServerText(records)));

    std::vector<wxString> names = manifest->GetRecursiveChildren(wxString(GetParam().folder), GetParam().time);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, GetParam().names);
    EXPECT_EQ(log.text, "");
}

// gone.txt, deleted at 1200000200, is a child at 1200000100 but no longer at 1200000300. Only -1
// lists empty.txt, which has no version at any time.
INSTANTIATE_TEST_SUITE_P(
    Manifest, ManifestChildren,
    testing::Values(
        ChildrenCase{"liveNames", "C:\\docs", 0, {"C:\\docs\\a.txt", "C:\\docs\\sub\\b.txt"}},
        ChildrenCase{"everyName", "C:\\docs\\", -1,
                     {"C:\\docs\\a.txt", "C:\\docs\\empty.txt", "C:\\docs\\gone.txt", "C:\\docs\\sub\\b.txt"}},
        ChildrenCase{"beforeTheDeletion", "C:\\docs", 1200000100,
                     {"C:\\docs\\a.txt", "C:\\docs\\gone.txt", "C:\\docs\\sub\\b.txt"}},
        ChildrenCase{"afterTheDeletion", "C:\\docs", 1200000300, {"C:\\docs\\a.txt", "C:\\docs\\sub\\b.txt"}},
        ChildrenCase{"beforeMostVersions", "C:\\docs", 1100000000, {"C:\\docs\\sub\\b.txt"}},
        ChildrenCase{"aFileHasNoChildren", "C:\\docs\\a.txt", -1, {}}),
    [](const testing::TestParamInfo<ChildrenCase>& info) { return std::string(info.param.name); });

TEST_F(ManifestQueries, BackupTimesAreTheLiveVersionsInAscendingOrder)
{
    // Unlike GetFilesToRebase, this call appends: the 7 stays in front of the sorted times.
    std::vector<std::int64_t> times{7};
    ASSERT_TRUE(manifest->GetBackupTimes(times));
    // 1200000000 occurs in several files but is listed once, and the deletion at 1200000200 is
    // missing because it is no live version.
    EXPECT_EQ(times, (std::vector<std::int64_t>{7, 1100000000, 1200000000, 1200000100}));
}

} // namespace
} // namespace manifest_test
