/*
 * Checks the writer of the change journal against a real SQLite file. A test does its work through
 * a FilterLogUpdater in an inner scope, because the pass is committed when that object is
 * destroyed, and then reads the file back as text through the fixture. Besides the rows, the tests
 * watch three pieces of state around the journal: the log text, the values that schedule a rescan,
 * and the cached file ids. Further tests cover failures of opening, clearing and committing, and
 * the lock shared by threads.
 */
#include "tests/stores/change_journal_fixture.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Compared character by character with the output of .schema, so the line breaks, the spacing and
// the order of the statements all count. A change to the journal's tables or indexes has to be
// repeated here.
const char kJournalSchema[] =
    "CREATE TABLE files (\nid INTEGER PRIMARY KEY,\ndevice TEXT NOT NULL,\nfilename TEXT NOT NULL\n);\n"
    "CREATE INDEX files_filename_idx ON files(device,filename);\n"
    "CREATE TABLE ops (\nfilename_id INTEGER NOT NULL,\ntimestamp INTEGER NOT NULL,\ntype INTEGER NOT NULL,\n"
    "start INTEGER NOT NULL,\nend INTEGER NOT NULL\n);\n"
    "CREATE INDEX ops_filename_timestamp_idx ON ops(filename_id, timestamp);\n";

const wxString kDevice = wxS("\\Device\\HarddiskVolume1");

using FilterLogUpdaterTest = ChangeJournalTest;

TEST_F(FilterLogUpdaterTest, FirstWriterCreatesTheExactSchema)
{
    ClearRescanValues();
    { FilterLogUpdater updater; }
    EXPECT_EQ(SqliteOutput(JournalFile(), ".schema\n"), kJournalSchema);
    ExpectRescanValues(false); // a new journal lost nothing
    EXPECT_EQ(log.text, "");
    ExpectIntegrity(JournalFile());
}

TEST_F(FilterLogUpdaterTest, PassBecomesVisibleWhenTheWriterGoes)
{
    // Held by pointer so that the test can end the pass at a chosen moment and read the journal on
    // both sides of it.
    auto updater = std::make_unique<FilterLogUpdater>();
    const std::int64_t id = updater->GetFileId(kDevice, wxS("\\docs\\a.txt"));
    EXPECT_EQ(updater->GetFileId(kDevice, wxS("\\docs\\a.txt")), id);
    EXPECT_NE(updater->GetFileId(kDevice, wxS("\\docs\\A.txt")), id) << "names compare exactly";
    ASSERT_TRUE(updater->AddEntry(id, 100, OpWrite, 0, 10));
    ASSERT_TRUE(updater->AddEntry(id, 101, OpTruncate, 10, 5));
    EXPECT_EQ(OpsRows(), "") << "nothing committed before the writer goes";

    updater.reset();
    // The last four columns are timestamp, type, start and end. The truncation keeps its numbers
    // as given, 10 and then 5, although the end lies below the start.
    EXPECT_EQ(OpsRows(), "\\Device\\HarddiskVolume1|\\docs\\a.txt|100|0|0|10\n"
                         "\\Device\\HarddiskVolume1|\\docs\\a.txt|101|4|10|5\n");
    ExpectIntegrity(JournalFile());
}

TEST_F(FilterLogUpdaterTest, ReaderWaitsForTheWholePass)
{
    auto updater = std::make_unique<FilterLogUpdater>();
    ASSERT_TRUE(updater->AddEntry(updater->GetFileId(kDevice, wxS("\\one")), 1, OpWrite, 0, 1));

    std::atomic<bool> answered{false};
    // A plain set is enough: the reader fills it, and this thread looks at it only after the join.
    std::set<ChangedFile> seen;
    std::thread reader([&] {
        ChangesDb changes;
        seen = changes.GetChangedFiles(1000);
        answered = true;
    });
    // Added after the reader was started, so a query that slipped into the open pass could return
    // \one without \two.
    ASSERT_TRUE(updater->AddEntry(updater->GetFileId(kDevice, wxS("\\two")), 2, OpWrite, 0, 1));
    // Gives a reader that does not wait time to finish. If the thread starts late, the check below
    // still passes, so a slow machine causes no false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(answered) << "a query must not run while a pass is open";
    // Has to come before the join: the reader is waiting for this writer, and joining first would
    // never return.
    updater.reset();
    reader.join();
    EXPECT_EQ(seen, (std::set<ChangedFile>{{kDevice, wxS("\\one")}, {kDevice, wxS("\\two")}}));
}

TEST_F(FilterLogUpdaterTest, ClearingRemovesOperationsUpToTheCutOff)
{
    AddOps(kDevice, wxS("\\a"), {{10, OpWrite, 0, 1}, {20, OpWrite, 0, 1}});
    AddOps(kDevice, wxS("\\b"), {{10, OpWrite, 0, 1}});
    AddOps(kDevice, wxS("\\c"), {{30, OpWrite, 0, 1}});
    {
        FilterLogUpdater updater;
        // \b loses its last operation and with it its row; \c keeps both.
        updater.ClearFileChanges({{kDevice, wxS("\\a")}, {kDevice, wxS("\\b")}, {kDevice, wxS("\\c")},
                                  {kDevice, wxS("\\unknown")}},
                                 15);
    }
    EXPECT_EQ(OpsRows(), "\\Device\\HarddiskVolume1|\\a|20|0|0|1\n\\Device\\HarddiskVolume1|\\c|30|0|0|1\n");
    EXPECT_EQ(SqliteOutput(JournalFile(), "SELECT filename FROM files ORDER BY filename;\n"), "\\a\n\\c\n");

    {
        FilterLogUpdater updater;
        // Here each file brings its own cut-off, and the cut-off is inclusive: \a at 20 goes with
        // 20, while \c at 30 stays with 29.
        EXPECT_TRUE(updater.ClearFileChangesPerFile({{kDevice, wxS("\\a"), 20}, {kDevice, wxS("\\c"), 29}}));
    }
    EXPECT_EQ(OpsRows(), "\\Device\\HarddiskVolume1|\\c|30|0|0|1\n");
    EXPECT_EQ(log.text, "");
    ExpectIntegrity(JournalFile());
}

TEST_F(FilterLogUpdaterTest, FailedClearingLeavesTheJournalAndTheIdsAsTheyWere)
{
    AddOps(kDevice, wxS("\\good"), {{10, OpWrite, 0, 1}});
    AddOps(kDevice, wxS("\\refused"), {{10, OpWrite, 0, 1}});
    // The trigger makes SQLite refuse one file's deletion, so a single call holds both a file that
    // could be cleared and one that cannot.
    SqliteOutput(JournalFile(), "CREATE TRIGGER refuse BEFORE DELETE ON ops "
                                "WHEN old.filename_id = (SELECT id FROM files WHERE filename = '\\refused') "
                                "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;\n");
    const std::string before = OpsRows();
    // \good was the first file entered into a new journal, so 1 is its real row id.
    CacheFileId(wxS("\\good"), 1);
    {
        FilterLogUpdater updater;
        EXPECT_FALSE(updater.ClearFileChangesPerFile({{kDevice, wxS("\\good"), 100}, {kDevice, wxS("\\refused"), 100}}));
        // Uses the same writer after the failure: only the clearing may be undone, not the pass
        // around it.
        ASSERT_TRUE(updater.AddEntry(updater.GetFileId(kDevice, wxS("\\later")), 50, OpCreate, 0, 0));
    }
    // 19 is SQLITE_CONSTRAINT, the code that RAISE(ABORT) gives.
    EXPECT_NE(log.text.find("Failed to clear file changes (19: "), std::string::npos) << log.text;
    EXPECT_EQ(FindCachedFileId(wxS("\\good")), 1) << "no row went, so the ids still hold";
    EXPECT_EQ(SqliteOutput(JournalFile(), "SELECT count(*) FROM ops;\n"), "3\n") << "the pass itself went on";
    // Takes the extra file out again so that the rest can be compared with the earlier rows. The
    // operation goes first, because its deletion looks the id up in files.
    SqliteOutput(JournalFile(), "DELETE FROM ops WHERE filename_id = (SELECT id FROM files WHERE filename = '\\later');"
                                "DELETE FROM files WHERE filename = '\\later';\n");
    EXPECT_EQ(OpsRows(), before);
    ExpectIntegrity(JournalFile());
}

// SQLite may give the id of a deleted row to a new file, since the id column has no AUTOINCREMENT.
// A cached id that outlived its row could then file operations under the wrong name.
TEST_F(FilterLogUpdaterTest, DeletingFileRowsForgetsTheCachedIds)
{
    using Clearing = void (*)(FilterLogUpdater&);
    // The lambdas capture nothing, which lets them convert to plain function pointers; kDevice is
    // reachable because it lives at namespace scope.
    const Clearing clearings[] = {
        [](FilterLogUpdater& updater) { updater.ClearFileChanges({{kDevice, wxS("\\x")}}, 100); },
        [](FilterLogUpdater& updater) { EXPECT_TRUE(updater.ClearFileChangesPerFile({{kDevice, wxS("\\x"), 100}})); },
        [](FilterLogUpdater& updater) { updater.RemoveOrphans(); },
        [](FilterLogUpdater& updater) { updater.ClearAll(); },
    };
    for (const Clearing clearing : clearings) {
        // Filled anew in each round, as the clearing before has emptied it. \x is never written to
        // the journal, so the id must go even when no row matches.
        CacheFileId(wxS("\\x"), 7);
        {
            FilterLogUpdater updater;
            clearing(updater);
        }
        EXPECT_EQ(FindCachedFileId(wxS("\\x")), -1);
    }
}

TEST_F(FilterLogUpdaterTest, RemoveOrphansAndClearAll)
{
    {
        FilterLogUpdater updater;
        // Three situations in one pass: a file without operations, a file with one, and an
        // operation whose id 999 belongs to no file. Only the middle pair may survive
        // RemoveOrphans.
        updater.GetFileId(kDevice, wxS("\\no-ops"));
        ASSERT_TRUE(updater.AddEntry(updater.GetFileId(kDevice, wxS("\\kept")), 1, OpWrite, 0, 1));
        ASSERT_TRUE(updater.AddEntry(999, 1, OpDelete, 0, 0));
    }
    {
        FilterLogUpdater updater;
        updater.RemoveOrphans();
    }
    EXPECT_EQ(SqliteOutput(JournalFile(), "SELECT filename FROM files; SELECT count(*) FROM ops;\n"), "\\kept\n1\n");
    {
        FilterLogUpdater updater;
        updater.ClearAll();
    }
    EXPECT_EQ(SqliteOutput(JournalFile(), "SELECT count(*) FROM files; SELECT count(*) FROM ops;\n"), "0\n0\n");
    EXPECT_EQ(log.text, "");
    ExpectIntegrity(JournalFile());
}

TEST_F(FilterLogUpdaterTest, OldIndexIsReplacedAndTheContentsKept)
{
    // Same tables as in kJournalSchema, but the index on ops covers filename_id alone. The writer
    // must swap the index and leave the rows, so no rescan is due.
    SqliteOutput(JournalFile(),
                 "CREATE TABLE files (\nid INTEGER PRIMARY KEY,\ndevice TEXT NOT NULL,\nfilename TEXT NOT NULL\n);\n"
                 "CREATE INDEX files_filename_idx ON files(device,filename);\n"
                 "CREATE TABLE ops (\nfilename_id INTEGER NOT NULL,\ntimestamp INTEGER NOT NULL,\n"
                 "type INTEGER NOT NULL,\nstart INTEGER NOT NULL,\nend INTEGER NOT NULL\n);\n"
                 "CREATE INDEX ops_filename_idx ON ops(filename_id);\n"
                 "INSERT INTO files VALUES (1, 'dev', '\\old');\nINSERT INTO ops VALUES (1, 5, 0, 0, 1);\n");
    ClearRescanValues();
    { FilterLogUpdater updater; }
    EXPECT_EQ(SqliteOutput(JournalFile(), ".schema\n"), kJournalSchema);
    EXPECT_EQ(OpsRows(), "dev|\\old|5|0|0|1\n");
    ExpectRescanValues(false);
    ExpectIntegrity(JournalFile());
}

TEST_F(FilterLogUpdaterTest, UnusableJournalIsCreatedAnewAndARescanScheduled)
{
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"not a database", [this] { root.WriteFile("var/lib/vantor/changes.dat", std::string(4096, 'x')); }},
        {"table ops missing", [this] { SqliteOutput(JournalFile(), "DROP TABLE ops;\n"); }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        AddOps(kDevice, wxS("\\before"), {{1, OpWrite, 0, 1}});
        testCase.damage();
        // Cleared after the damage, so that what is checked below was set by the writer that meets
        // the damaged file.
        ClearRescanValues();
        CacheFileId(wxS("\\before"), 1);

        AddOps(kDevice, wxS("\\after"), {{2, OpWrite, 0, 1}});
        EXPECT_EQ(OpsRows(), kDevice.utf8_string() + "|\\after|2|0|0|1\n");
        EXPECT_EQ(SqliteOutput(JournalFile(), ".schema\n"), kJournalSchema);
        ExpectRescanValues(true);
        EXPECT_EQ(FindCachedFileId(wxS("\\before")), -1);
        ExpectIntegrity(JournalFile());
        // SQLite takes an empty file for an empty database, so the next case starts without this
        // one's rows.
        root.WriteFile("var/lib/vantor/changes.dat", "");
    }
    // The damaged file is kept beside its successor; one without a table got it back in place.
    EXPECT_EQ(KeptCopies("var/lib/vantor/changes.dat"), std::vector<std::string>{std::string(4096, 'x')});
    // 26 is SQLITE_NOTADB, the answer to the file full of x.
    EXPECT_NE(log.text.find("The change journal is damaged (26: "), std::string::npos) << log.text;
}

TEST_F(FilterLogUpdaterTest, BusyJournalFailsTheWriterAndKeepsTheContents)
{
    AddOps(kDevice, wxS("\\kept"), {{1, OpWrite, 0, 1}});
    ClearRescanValues();
    SqliteLockHolder holder(JournalFile(), "BEGIN EXCLUSIVE;");
    ASSERT_TRUE(holder.IsLocked());
    // A constructor that throws runs no destructor, so it has to give the in-process lock back
    // itself. The writer at the end runs on another thread because the lock is reentrant and would
    // let this thread in regardless.
    try {
        FilterLogUpdater updater(100);
        ADD_FAILURE() << "the writer must fail while another process holds the file";
    } catch (const FilterLogUpdaterException& error) {
        EXPECT_TRUE(error.GetMessage().StartsWith("Failed to prepare filter log (5: ")) << error.GetMessage();
    }
    // Needed before OpsRows, which could not read past the exclusive lock either.
    holder.Release();
    EXPECT_EQ(OpsRows(), kDevice.utf8_string() + "|\\kept|1|0|0|1\n");
    ExpectRescanValues(false);
    // The lock is free again: a writer on another thread goes ahead.
    std::thread([] { AddOps(kDevice, wxS("\\next"), {{2, OpWrite, 0, 1}}); }).join();
    EXPECT_EQ(OpsRows(), kDevice.utf8_string() + "|\\kept|1|0|0|1\n" + kDevice.utf8_string() + "|\\next|2|0|0|1\n");
}

TEST_F(FilterLogUpdaterTest, FailedCommitLosesThePassAndSchedulesARescan)
{
    AddOps(kDevice, wxS("\\kept"), {{1, OpWrite, 0, 1}});
    ClearRescanValues();
    // A reader of another process keeps the writer from committing.
    SqliteLockHolder holder(JournalFile(), "BEGIN; CREATE TEMP TABLE held AS SELECT * FROM ops;");
    // The open transaction keeps its shared lock on the journal after the SELECT. The writer can
    // still collect its changes beside it, but the commit needs the file to itself.
    ASSERT_TRUE(holder.IsLocked());
    {
        FilterLogUpdater updater(100);
        const std::int64_t id = updater.GetFileId(kDevice, wxS("\\lost"));
        // Stands for an id remembered during the pass. Its row is never committed, so the id must
        // not outlive the failure.
        CacheFileId(wxS("\\lost"), id);
        ASSERT_TRUE(updater.AddEntry(id, 2, OpWrite, 0, 1));
    }
    holder.Release();
    // 5 is SQLITE_BUSY. The commit happens in the destructor, so the log and the rescan values are
    // where the failure shows.
    EXPECT_NE(log.text.find("Failed to commit filter log (5: "), std::string::npos) << log.text;
    EXPECT_EQ(OpsRows(), kDevice.utf8_string() + "|\\kept|1|0|0|1\n");
    ExpectRescanValues(true);
    EXPECT_EQ(FindCachedFileId(wxS("\\lost")), -1) << "the id went with the pass";
    ExpectIntegrity(JournalFile());
}

TEST_F(FilterLogUpdaterTest, ExceptionCopiesShareTheirMessage)
{
    const FilterLogUpdaterException original(wxS("Failed to prepare filter log"));
    const FilterLogUpdaterException copy = original;
    // Compares addresses, not texts: both exceptions must refer to one and the same string object.
    EXPECT_EQ(&copy.GetMessage(), &original.GetMessage());
    EXPECT_EQ(copy.GetMessage(), wxS("Failed to prepare filter log"));
}

TEST_F(FilterLogUpdaterTest, LockIsReentrantAndKeepsOtherThreadsOut)
{
    LockChangesDatabase(true);
    LockChangesDatabase(true);
    // Two locks and one release leave the lock held; the other thread may go ahead only after the
    // second release.
    LockChangesDatabase(false);
    std::atomic<bool> vacuumed{false};
    std::thread other([&] {
        VacuumChangesDatabase();
        vacuumed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(vacuumed);
    LockChangesDatabase(false);
    other.join();
    EXPECT_TRUE(vacuumed);
}

} // namespace
