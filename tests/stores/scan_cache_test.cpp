/*
 * Checks the scan cache, the SQLite file holding the paths that the scans found and the lists for
 * shadow copies. The tests open ScanCache on a file that is absent, damaged, from an older layout
 * or locked, then compare its tables with plain SQL on the same file. Two things are followed
 * throughout: which rows survive an operation, and which walks the state flags ask for afterwards.
 * The flags matter because a cache that lost or never had its contents is only filled again when a
 * walk is asked for.
 */
#include "runtime/settings/state_keys.h"
#include "runtime/shares/stored_network_shares.h"
#include "stores/config/stat_machine.h"
#include "stores/scan/scan_cache.h"
#include "stores/selection/backup_set.h"
#include "tests/stores/stores_fixture.h"
#include "tests/support/string_list.h"

#include <set>
#include <sstream>

namespace {

// Written in the order in which a new cache makes its tables, because one test compares it with
// the .schema output character by character. A cache brought up from an older layout has another
// order and is compared through Statements instead.
const char kCurrentSchema[] =
    "CREATE TABLE set_contents (path TEXT NOT NULL);\n"
    "CREATE UNIQUE INDEX set_contents_path_idx ON set_contents(path);\n"
    "CREATE TABLE fs_contents (path TEXT NOT NULL);\n"
    "CREATE UNIQUE INDEX fs_contents_path_idx ON fs_contents(path);\n"
    "CREATE TABLE vss_files (set_guid TEXT NOT NULL, filename TEXT NOT NULL, filesize INTEGER);\n"
    "CREATE INDEX vss_files_set_guid_idx ON vss_files (set_guid);\n"
    "CREATE TABLE vss_watched_paths (path TEXT NOT NULL);\n";

// Handed to caches that are meant to run into a lock, so that their failing calls end soon.
constexpr int kShortBusyTimeout = 200;

// The schema's statements whatever order they were made in.
std::multiset<std::string> Statements(const std::string& schema)
{
    // A multiset keeps repeated lines, so a table or index listed twice would not pass for one
    // listed once.
    std::multiset<std::string> statements;
    std::istringstream lines(schema);
    for (std::string line; std::getline(lines, line);)
        statements.insert(line);
    return statements;
}

class ScanCacheTest : public StoresTest {
protected:
    void SetUp() override
    {
        StoresTest::SetUp();
        // The flags start at 0, so that a walk asked for later can be put down to the cache being
        // opened.
        for (const wchar_t* scan : {L"set_scan", L"fs_scan", L"vss_scan"})
            SetState(scan, 0);
    }

    std::string CacheFile() const { return DataFile("cache.dat"); }
    std::string Cache(const std::string& sql) const { return SqliteOutput(CacheFile(), sql); }
    // Which walks are asked for: set, fs, vss.
    static std::string Requests()
    {
        // Puts the three flags into one string of digits: "111" asks for every walk, "001" only
        // for the shadow-copy one.
        return std::to_string(GetSetScan()) + std::to_string(GetFsScan()) + std::to_string(GetVssScan());
    }
};

TEST_F(ScanCacheTest, MissingOrDamagedCacheIsCreatedAnewAndEveryWalkAskedFor)
{
    const struct {
        const char* name;
        std::string contents; // empty: no file
        const char* logged;
    } files[] = {
        {"missing", "", ""},
        {"not a database", std::string(5000, 'x'), "Invalid scan cache (26: "},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        std::remove(CacheFile().c_str());
        // The case before has set all the flags, so they are cleared again or this case would pass
        // without doing anything.
        for (const wchar_t* scan : {L"set_scan", L"fs_scan", L"vss_scan"})
            SetState(scan, 0);
        if (!file.contents.empty())
            root.WriteFile("var/lib/vantor/cache.dat", file.contents);
        log.text.clear();
        {
            ScanCache cache;
            EXPECT_TRUE(cache.IsOpen());
            // Adding a path shows that the new file can be used at once, not only that it opened.
            EXPECT_TRUE(cache.AddSetContents(StringList({L"C:\\a"})));
        }
        EXPECT_EQ(Cache(".schema\n"), kCurrentSchema);
        EXPECT_EQ(Cache("PRAGMA page_size;\n"), "4096\n");
        EXPECT_EQ(Requests(), "111");
        // For the missing file the expected text is empty and found in any log, so only the
        // damaged one is checked for its message.
        EXPECT_NE(log.text.find(file.logged), std::string::npos) << log.text;
        // A damaged file is kept beside its successor.
        EXPECT_EQ(KeptCopies("var/lib/vantor/cache.dat"), file.contents.empty() ? std::vector<std::string>{}
                                                                  : std::vector<std::string>{file.contents});
    }
}

TEST_F(ScanCacheTest, OldCacheGainsItsTablesAndUniquePathsKeepingContents)
{
    // An older layout: the path indexes are not unique, C:\\a and C:\\f are stored twice and there
    // are no shadow-copy tables. SQLite refuses a unique index over repeated values, so the
    // doubles have to go before the new indexes can be made.
    Cache("CREATE TABLE set_contents (path TEXT NOT NULL);\n"
          "CREATE INDEX set_contents_path_idx ON set_contents(path);\n"
          "CREATE TABLE fs_contents (path TEXT NOT NULL);\n"
          "CREATE INDEX fs_contents_path_idx ON fs_contents(path);\n"
          "INSERT INTO set_contents VALUES ('C:\\a'), ('C:\\b'), ('C:\\a');\n"
          "INSERT INTO fs_contents VALUES ('C:\\f'), ('C:\\f');\n");
    {
        // Opening and closing the cache is all it takes; no other call is needed to bring the file
        // up to the new layout.
        ScanCache cache;
        ASSERT_TRUE(cache.IsOpen());
    }
    EXPECT_EQ(Statements(Cache(".schema\n")), Statements(kCurrentSchema));
    EXPECT_EQ(Cache("SELECT path FROM set_contents ORDER BY path; SELECT path FROM fs_contents;\n"),
              "C:\\a\nC:\\b\nC:\\f\n");
    // Only the shadow-copy list has to be built again.
    EXPECT_EQ(Requests(), "001");
    EXPECT_EQ(log.text, "");
}

TEST_F(ScanCacheTest, PathsAreStoredOnceWhoeverWritesThem)
{
    // Two caches on the same file act as two programs writing side by side.
    ScanCache service;
    ScanCache utility;
    ASSERT_TRUE(service.AddSetContents(StringList({L"C:\\a", L"C:\\a", L"C:\\b"})));
    // C:\\a is already there through the other connection and C:\\c is new. The call must succeed
    // and add only the new path, not fail as a whole on the known one.
    ASSERT_TRUE(utility.AddSetContentsFromSet(PathSet{L"C:\\a", L"C:\\c"}));
    // The same path may stand in both tables; it is unique only within each.
    ASSERT_TRUE(utility.AddFsContents(StringList({L"C:\\a", L"C:\\a"})));
    EXPECT_EQ(Cache("SELECT path FROM set_contents ORDER BY path; SELECT path FROM fs_contents;\n"),
              "C:\\a\nC:\\b\nC:\\c\nC:\\a\n");
    // Any other writer meets the same index.
    EXPECT_NE(RunSqliteCli(CacheFile(), "INSERT INTO set_contents VALUES ('C:\\a');\n").exitCode, 0);

    // A path that isn't stored is no error when it is removed.
    ASSERT_TRUE(service.RemoveSetContents(StringList({L"C:\\a", L"C:\\missing"})));
    ASSERT_TRUE(service.RemoveSetContentsFromSet(PathSet{L"C:\\b"}));
    ASSERT_TRUE(service.RemoveFsContentsFromSet(PathSet{L"C:\\a"}));
    EXPECT_EQ(Cache("SELECT path FROM set_contents; SELECT count(*) FROM fs_contents;\n"), "C:\\c\n0\n");
    ASSERT_TRUE(service.InvalidateSetContents());
    EXPECT_EQ(Cache("SELECT count(*) FROM set_contents;\n"), "0\n");
}

TEST_F(ScanCacheTest, LoadLeavesOutStreamsAndWhatExclusionSetsClaim)
{
    ScanCache cache;
    ASSERT_TRUE(cache.AddFsContents(StringList({L"C:\\dir\\file.txt:stream", L"\\\\?\\C:\\file", L"C:\\plain",
                                          L"C:\\claimed\\x.txt", L""})));
    ConcreteStatMachine attributes;
    wxArrayString paths;
    const ScanCache::PathTaker take = [&paths](const wxString& path) {
        paths.Add(path);
        return true;
    };
    // Four of the five paths come through without the filter; the next load shows how many it
    // holds back.
    ASSERT_TRUE(cache.LoadFsContents(take, attributes, false, nullptr));
    EXPECT_EQ(paths.size(), 4u);

    // An exclusion set whose tree marks C:\\claimed, and with it the file x.txt below. It is
    // passed by pointer and so has to outlive the load.
    const BackupSet claiming(wxS("g"), wxS("Exclusions"), BackupSetRuleArray(),
                             PathSelectionTree::FromEntries({{wxS("C:\\claimed"), 7}}), PathSelectionTree(), false,
                             true, true, false, false, 1);
    const std::vector<const BackupSet*> excluding{&claiming};
    paths.clear();
    ASSERT_TRUE(cache.LoadFsContents(take, attributes, true, &excluding));
    // With the filter on and the set given, C:\\plain is the only one of the five paths left.
    EXPECT_EQ(wxJoin(paths, '|'), "C:\\plain");

    // A taker that wants no more ends the read, and a later read starts
    // again from the first path.
    int taken = 0;
    // The taker returns true at 1 and false at 2, so it is called exactly twice. Ending early is
    // the taker's choice and not an error, hence the load still returns true.
    ASSERT_TRUE(cache.LoadFsContents([&taken](const wxString&) { return ++taken < 2; }, attributes, false, nullptr));
    EXPECT_EQ(taken, 2);
    paths.clear();
    ASSERT_TRUE(cache.LoadFsContents(take, attributes, false, nullptr));
    EXPECT_EQ(paths.size(), 4u);
}

TEST_F(ScanCacheTest, ForgettingAShareRemovesOnlyItsRows)
{
    ScanCache cache;
    // The share's name holds GLOB metacharacters; its neighbours must stay.
    const wxArrayString paths = StringList({L"\\\\srv\\share[1]\\a", L"\\\\srv\\share[1]\\sub\\b", L"\\\\srv\\share1\\c",
                                       L"\\\\srv\\share[1]x\\d", L"\\\\SRV\\share[1]\\e", L"\\\\srv\\share?\\f"});
    ASSERT_TRUE(cache.AddSetContents(paths));
    ASSERT_TRUE(cache.AddFsContents(paths));
    // As a bare GLOB, [1] would match the single character 1: share1 would lose its rows and
    // share[1] would keep them. The pattern must also end the name at the backslash, or share[1]x
    // would be taken along.
    const wxString pattern = MakeShareContentsPattern(wxS("\\\\srv\\share[1]"));
    ASSERT_TRUE(cache.RemoveMatchingSetContents(pattern));
    ASSERT_TRUE(cache.RemoveMatchingFsContents(pattern));
    // The path with SRV in capitals stays, since GLOB tells case apart. The order is that of the
    // bytes: S before s, then 1, ? and [.
    const std::string kept = "\\\\SRV\\share[1]\\e\n\\\\srv\\share1\\c\n\\\\srv\\share?\\f\n\\\\srv\\share[1]x\\d\n";
    EXPECT_EQ(Cache("SELECT path FROM set_contents ORDER BY path;\n"), kept);
    EXPECT_EQ(Cache("SELECT path FROM fs_contents ORDER BY path;\n"), kept);
}

TEST_F(ScanCacheTest, ShadowCopyListsAreReplacedWhole)
{
    ScanCache cache;
    ASSERT_TRUE(cache.SetVssFiles({{wxS("g1"), wxS("C:\\one"), 1}, {wxS("g2"), wxS("C:\\two"), 2}}));
    // Replaces the rows of g1, the set named in the last argument, and stores every row of the
    // list, that of g3 included. The size of 5000000000 needs more than 32 bits.
    ASSERT_TRUE(cache.SetVssFilesForSet({{wxS("g1"), wxS("C:\\new"), 5000000000}, {wxS("g3"), wxS("C:\\other"), 3}},
                                        wxS("g1")));
    EXPECT_EQ(cache.GetVssFilesInBackupSet(wxS("g1")), (VssFileList{{wxS("g1"), wxS("C:\\new"), 5000000000}}));
    EXPECT_EQ(cache.GetVssFilesInBackupSet(wxS("g3")), (VssFileList{{wxS("g3"), wxS("C:\\other"), 3}}));
    // The set named neither in the list nor in the argument keeps its row.
    EXPECT_EQ(cache.GetVssFilesInBackupSet(wxS("g2")).size(), 1u);
    // An empty list is a valid replacement and clears the table for all sets.
    ASSERT_TRUE(cache.SetVssFiles({}));
    EXPECT_TRUE(cache.GetVssFilesInBackupSet(wxS("g1")).empty());

    ASSERT_TRUE(cache.SetVssWatchedPaths(PathSet{L"C:\\w1", L"C:\\w2"}));
    ASSERT_TRUE(cache.SetVssWatchedPaths(PathSet{L"C:\\w3"}));
    EXPECT_EQ(cache.GetVssWatchedPaths(), (PathSet{L"C:\\w3"}));
}

TEST_F(ScanCacheTest, AnotherProcessLockFailsWritesWithoutChangingTables)
{
    {
        ScanCache cache;
        ASSERT_TRUE(cache.AddSetContents(StringList({L"C:\\kept"})));
    }
    // Opened before the lock is taken, so that this cache is in working order and only its writes
    // meet the lock.
    ScanCache cache(kShortBusyTimeout);
    {
        SqliteLockHolder holder(CacheFile(), "BEGIN EXCLUSIVE;");
        ASSERT_TRUE(holder.IsLocked());
        EXPECT_FALSE(cache.AddSetContents(StringList({L"C:\\new"})));
        // Emptying the table is a write like any other and must report the lock rather than claim
        // success.
        EXPECT_FALSE(cache.InvalidateSetContents());
        EXPECT_NE(log.text.find("Failed to add to set contents (5: "), std::string::npos) << log.text;
        EXPECT_NE(log.text.find("Failed to invalidate cached sets (5: "), std::string::npos) << log.text;

        // Opening under the lock leaves the file alone and asks for the walks.
        ScanCache blocked(kShortBusyTimeout);
        EXPECT_FALSE(blocked.IsOpen());
        EXPECT_NE(log.text.find("Failed to open scan cache (5: "), std::string::npos) << log.text;
        EXPECT_EQ(Requests(), "111");
        ConcreteStatMachine attributes;
        // A cache that did not open refuses to load, so the caller can tell this from a table
        // without paths.
        EXPECT_FALSE(blocked.LoadSetContents([](const wxString&) { return true; }, attributes, false, nullptr));
    }
    // Read after the holder's block has ended and let go of the lock. The path stored beforehand
    // is alone in the table: neither the failed addition nor the failed emptying left a trace.
    EXPECT_EQ(Cache("SELECT path FROM set_contents;\n"), "C:\\kept\n");
}

} // namespace
