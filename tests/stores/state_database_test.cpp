/*
 * Drives the start-up preparation of the state database against files it may meet: none, older
 * layouts, one missing a table, one of garbage and one locked by another program. Each test puts
 * state.dat in place, calls PrepareStateDb and reads the outcome back as text through the sqlite3
 * program, so the code under test does not vouch for itself. The table constants are pieces joined
 * into such files, while kRows fills them and kReadRows with kRowsRead check that the rows
 * survived. The captured log belongs to the expectations too, mostly as the whole text.
 */
#include "stores/state/state_database.h"
#include "tests/stores/stores_fixture.h"

#include <regex>

namespace {

// What a fresh start leaves, as the sqlite3 program lists it: the create
// statements in their order, restores with the column added after it.
const char kCurrentSchema[] =
    "CREATE TABLE file_states (\nstate INTEGER NOT NULL,\nfilename TEXT NOT NULL UNIQUE,\nrdiff BLOB,\npatchtime INTEGER\n);\n"
    "CREATE INDEX file_states_idx ON file_states(filename);\n"
    "CREATE TABLE history (\nbackup_id INTEGER PRIMARY KEY,\nstart_date INTEGER NOT NULL,\nend_date INTEGER NOT NULL,\n"
    "result INTEGER NOT NULL,\nfiles INTEGER NOT NULL,\nsize INTEGER NOT NULL,\ntype INTEGER NOT NULL DEFAULT 0\n);\n"
    "CREATE TABLE history_details (\nid INTEGER PRIMARY KEY,\nbackup_id INTEGER NOT NULL,\nfile_id INTEGER NOT NULL,\n"
    "flags INTEGER NOT NULL,\npatch_size INTEGER NOT NULL,\nfile_size INTEGER NOT NULL,\nprepare_time INTEGER NOT NULL,\n"
    "send_time INTEGER NOT NULL,\nmtime INTEGER NOT NULL\n);\n"
    "CREATE INDEX history_details_file_idx ON history_details(file_id);\n"
    "CREATE INDEX history_details_backup_idx ON history_details(backup_id);\n"
    "CREATE TABLE restores (\nrestore_id INTEGER PRIMARY KEY,\nrequest_time INTEGER NOT NULL,\nstart_time INTEGER,\n"
    "end_time INTEGER,\nresult INTEGER DEFAULT -1,\nmachine_id TEXT NOT NULL\n,machine_alias TEXT NOT NULL\n"
    ",encryption_key TEXT NOT NULL\n, internal INTEGER NOT NULL DEFAULT 0, requester INTEGER, kept INTEGER);\n"
    "CREATE TABLE restore_files (\nrestore_id INTEGER NOT NULL,\nrestore_time INTEGER,\nmanifest_path TEXT NOT NULL,\n"
    "file_size INTEGER NOT NULL,\ntimestamp INTEGER NOT NULL,\nctime INTEGER NOT NULL,\nattributes INTEGER NOT NULL,\n"
    "target_path TEXT NOT NULL,\noverwrite INTEGER NOT NULL DEFAULT 0\n);\n"
    "CREATE TABLE history_files (\nfile_id INTEGER PRIMARY KEY,\nfilename TEXT NOT NULL\n);\n"
    "CREATE TABLE vss_restores (\n   vss_restore_id INTEGER PRIMARY KEY,\n   request_time INTEGER,\n   start_time INTEGER,\n"
    "   end_time INTEGER,\n   result INTEGER,\n   staging_directory TEXT,\n   authoritative INTEGER\n);\n"
    "CREATE TABLE vss_results (\n   vss_restore_id INTEGER,\n   backup_set_id INTEGER,\n   component_result INTEGER,\n"
    "   writer_status INTEGER,\n   restore_flags INTEGER\n);\n";

// The history, restores and restore_files tables as every layout has them.
const char kHistoryAndRestoreTables[] =
    "CREATE TABLE history (\nbackup_id INTEGER PRIMARY KEY,\nstart_date INTEGER NOT NULL,\nend_date INTEGER NOT NULL,\n"
    "result INTEGER NOT NULL,\nfiles INTEGER NOT NULL,\nsize INTEGER NOT NULL,\ntype INTEGER NOT NULL DEFAULT 0\n);\n"
    "CREATE TABLE history_details (\nid INTEGER PRIMARY KEY,\nbackup_id INTEGER NOT NULL,\nfile_id INTEGER NOT NULL,\n"
    "flags INTEGER NOT NULL,\npatch_size INTEGER NOT NULL,\nfile_size INTEGER NOT NULL,\nprepare_time INTEGER NOT NULL,\n"
    "send_time INTEGER NOT NULL,\nmtime INTEGER NOT NULL\n);\n"
    "CREATE INDEX history_details_file_idx ON history_details(file_id);\n"
    "CREATE INDEX history_details_backup_idx ON history_details(backup_id);\n"
    "CREATE TABLE restores (\nrestore_id INTEGER PRIMARY KEY,\nrequest_time INTEGER NOT NULL,\nstart_time INTEGER,\n"
    "end_time INTEGER,\nresult INTEGER DEFAULT -1,\nmachine_id TEXT NOT NULL\n,machine_alias TEXT NOT NULL\n"
    ",encryption_key TEXT NOT NULL\n);\n"
    "CREATE TABLE restore_files (\nrestore_id INTEGER NOT NULL,\nrestore_time INTEGER,\nmanifest_path TEXT NOT NULL,\n"
    "file_size INTEGER NOT NULL,\ntimestamp INTEGER NOT NULL,\nctime INTEGER NOT NULL,\nattributes INTEGER NOT NULL,\n"
    "target_path TEXT NOT NULL,\noverwrite INTEGER NOT NULL DEFAULT 0\n);\n";

// SQLite keeps the text of a create statement much as it was typed, and schemas are compared as
// text. These pieces therefore have to match kCurrentSchema down to the line breaks.
const char kCurrentFileStates[] =
    "CREATE TABLE file_states (\nstate INTEGER NOT NULL,\nfilename TEXT NOT NULL UNIQUE,\nrdiff BLOB,\npatchtime INTEGER\n);\n"
    "CREATE INDEX file_states_idx ON file_states(filename);\n";

// Separate from the tables above because the oldest layout has history_files without file_id. As
// an INTEGER PRIMARY KEY, file_id is the row id itself, so rows inserted without one are numbered
// 1, 2, 3.
const char kCurrentHistoryFiles[] = "CREATE TABLE history_files (\nfile_id INTEGER PRIMARY KEY,\nfilename TEXT NOT NULL\n);\n";

// Separate because two of the older layouts lack these tables. The three-space indents count in
// the schema comparison.
const char kVssTables[] =
    "CREATE TABLE vss_restores (\n   vss_restore_id INTEGER PRIMARY KEY,\n   request_time INTEGER,\n   start_time INTEGER,\n"
    "   end_time INTEGER,\n   result INTEGER,\n   staging_directory TEXT,\n   authoritative INTEGER\n);\n"
    "CREATE TABLE vss_results (\n   vss_restore_id INTEGER,\n   backup_set_id INTEGER,\n   component_result INTEGER,\n"
    "   writer_status INTEGER,\n   restore_flags INTEGER\n);\n";

// One row in every core table; history_files ids 2 and 3 (row 1 deleted),
// so that an old layout's row ids are told from ids numbered anew.
const char kRows[] =
    "INSERT INTO file_states (state, filename) VALUES (2, 'C:\\a.txt');\n"
    "INSERT INTO history VALUES (7, 1000, 2000, 0, 1, 10, 0);\n"
    "INSERT INTO history_details VALUES (1, 7, 3, 2, 5, 10, 1, 2, 3);\n"
    "INSERT INTO history_files (filename) VALUES ('C:\\gone.txt'), ('C:\\b.txt'), ('C:\\c.txt');\n"
    "DELETE FROM history_files WHERE filename = 'C:\\gone.txt';\n"
    "INSERT INTO restores (restore_id, request_time, machine_id, machine_alias, encryption_key)"
    " VALUES (4, 3000, 'm', 'alias', 'key');\n"
    "INSERT INTO restore_files (restore_id, manifest_path, file_size, timestamp, ctime, attributes, target_path)"
    " VALUES (4, 'C:\\a.txt', 10, 1, 2, 32, 'D:\\a.txt');\n";

// The rows of kRows, read back in the current layout.
const char kReadRows[] =
    "SELECT state, filename, rdiff IS NULL, patchtime IS NULL FROM file_states;\n"
    "SELECT * FROM history;\n"
    "SELECT * FROM history_details;\n"
    "SELECT file_id, filename FROM history_files ORDER BY file_id;\n"
    "SELECT restore_id, request_time, machine_id, internal, requester IS NULL FROM restores;\n"
    "SELECT restore_id, manifest_path, target_path, overwrite FROM restore_files;\n";

// Columns that kRows leaves out show their defaults here: rdiff, patchtime and requester are null
// (1), internal and overwrite are 0. The detail row names file 3, C:\c.txt, and would lose its
// file if an upgrade renumbered ids 2 and 3 to 1 and 2.
const char kRowsRead[] =
    "2|C:\\a.txt|1|1\n"
    "7|1000|2000|0|1|10|0\n"
    "1|7|3|2|5|10|1|2|3\n"
    "2|C:\\b.txt\n3|C:\\c.txt\n"
    "4|3000|m|0|1\n"
    "4|C:\\a.txt|D:\\a.txt|0\n";

class StateDatabaseTest : public StoresTest {
protected:
    std::string StateFile() const { return DataFile("state.dat"); }
    std::string Schema() const { return SqliteOutput(StateFile(), ".schema\n"); }
    // Adds up the rows of the six core tables, so "0" means that each of them exists and is empty.
    // The rows of kRows would give 1 + 1 + 1 + 2 + 1 + 1 = 7.
    std::string CoreRowCount() const
    {
        return SqliteOutput(StateFile(), "SELECT (SELECT count(*) FROM file_states) + (SELECT count(*) FROM history) + "
                                         "(SELECT count(*) FROM history_details) + (SELECT count(*) FROM history_files) + "
                                         "(SELECT count(*) FROM restores) + (SELECT count(*) FROM restore_files);\n");
    }
};

TEST_F(StateDatabaseTest, FreshStartCreatesTheWholeSchemaSilently)
{
    ASSERT_TRUE(PrepareStateDb());

    EXPECT_EQ(Schema(), kCurrentSchema);
    // No encoding pragma: the wrapper opens files by their UTF-8 name.
    EXPECT_EQ(SqliteOutput(StateFile(), "PRAGMA encoding;\n"), "UTF-8\n");
    // Warnings and plain messages are captured as well as errors, so creating a missing file has
    // to pass without any of them.
    EXPECT_EQ(log.text, "");
    ExpectIntegrity(StateFile());

    // A second start finds the file current and changes nothing.
    EXPECT_EQ(UpgradeStateDb(), kStateDbCurrent);
    EXPECT_EQ(Schema(), kCurrentSchema);
}

TEST_F(StateDatabaseTest, OlderLayoutsAreUpgradedWithTheirRows)
{
    // A layout is a script for the sqlite3 program. The last two must end with exactly the text of
    // a fresh start, which also fixes the order in which internal, requester and kept are added.
    // For the first two, whose file_states table itself changes, the columns are proved by
    // kReadRows, which selects rdiff, patchtime and file_id by name.
    const struct {
        const char* name;
        std::string tables;
        std::string schemaAfter; // empty: not compared
    } layouts[] = {
        {"oldest: file_states without rdiff and patchtime, history_files without file_id, no internal, no VSS",
         std::string("CREATE TABLE file_states (\nstate INTEGER NOT NULL,\nfilename TEXT NOT NULL UNIQUE\n);\n"
                     "CREATE INDEX file_states_idx ON file_states(filename);\n") +
             kHistoryAndRestoreTables + "CREATE TABLE history_files (\nfilename TEXT NOT NULL\n);\n",
         ""},
        {"file_states without patchtime",
         std::string("CREATE TABLE file_states (\nstate INTEGER NOT NULL,\nfilename TEXT NOT NULL UNIQUE,\nrdiff BLOB\n);\n"
                     "CREATE INDEX file_states_idx ON file_states(filename);\n") +
             kHistoryAndRestoreTables + kCurrentHistoryFiles + kVssTables,
         ""},
        {"VSS tables but no columns internal and requester: only the columns are added",
         std::string(kCurrentFileStates) + kHistoryAndRestoreTables + kCurrentHistoryFiles + kVssTables,
         kCurrentSchema},
        {"no VSS tables",
         std::string(kCurrentFileStates) + kHistoryAndRestoreTables + kCurrentHistoryFiles +
             "ALTER TABLE restores ADD COLUMN internal INTEGER NOT NULL DEFAULT 0;\n",
         kCurrentSchema},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // All layouts use the same path, and the create statements would fail on the tables of the
        // round before. In the first round there may be nothing to remove, so the result is
        // ignored.
        std::remove(StateFile().c_str());
        // kRows suits every layout because it names the columns wherever the layouts differ. In
        // the oldest one history_files has only hidden row ids, and the upgrade must turn these, 2
        // and 3, into file_id.
        SqliteOutput(StateFile(), layout.tables + kRows);

        ASSERT_TRUE(PrepareStateDb());

        EXPECT_EQ(SqliteOutput(StateFile(), kReadRows), kRowsRead);
        // The join gives the product of both row counts, which is 0 as soon as one table is empty.
        // Its main use is that the query works only if both tables exist.
        EXPECT_EQ(SqliteOutput(StateFile(), "SELECT count(*) FROM vss_restores, vss_results;\n"), "0\n");
        if (!layout.schemaAfter.empty()) {
            EXPECT_EQ(Schema(), layout.schemaAfter);
        }
        // Nothing may be left over for a second upgrade, otherwise every start would change the
        // file again.
        EXPECT_EQ(UpgradeStateDb(), kStateDbCurrent);
        ExpectIntegrity(StateFile());
    }
    // The log is not cleared between the rounds, so this one check covers all the layouts.
    EXPECT_EQ(log.text, "");
}

TEST_F(StateDatabaseTest, AFileMissingACoreTableIsCleared)
{
    // The table is dropped after the rows are in, which leaves a sound database with rows in the
    // other tables. Only the missing table makes it invalid.
    SqliteOutput(StateFile(), std::string(kCurrentFileStates) + kHistoryAndRestoreTables + kCurrentHistoryFiles + kRows +
                                  "DROP TABLE history_details;\n");

    // Taken before the start-up touches the file, to compare the kept copy with it byte for byte.
    const std::string original = root.ReadFile("var/lib/vantor/state.dat");

    ASSERT_TRUE(PrepareStateDb());

    // regex_match has to cover the whole text and the dot stops at a line end, so exactly these
    // two lines may appear, in this order. The wildcard stands for the copy's name, which contains
    // a time.
    EXPECT_TRUE(std::regex_match(log.text, std::regex("Invalid state database, clearing\n"
                                                      "Kept a copy of the unusable database as .*\n")))
        << log.text;
    EXPECT_EQ(Schema(), kCurrentSchema);
    // Clearing empties the whole database: the rows of the intact tables go as well, and survive
    // only in the copy.
    EXPECT_EQ(CoreRowCount(), "0\n");
    ExpectIntegrity(StateFile());
    EXPECT_EQ(KeptCopies("var/lib/vantor/state.dat"), std::vector<std::string>{original});
}

TEST_F(StateDatabaseTest, AFileThatIsNoDatabaseIsDeletedAndCreatedAnew)
{
    // An SQLite file starts with a fixed signature, so this one is refused with code 26,
    // SQLITE_NOTADB.
    root.WriteFile("var/lib/vantor/state.dat", std::string(8192, 'x'));

    ASSERT_TRUE(PrepareStateDb());

    // The order shows the steps: the copy is set aside before anything is destroyed, then clearing
    // is tried, and the file is deleted only after clearing has failed too.
    EXPECT_TRUE(std::regex_match(log.text, std::regex("Invalid state database: 26, .*\n"
                                                      "The database .* is no SQLite database\n"
                                                      "Invalid state database, clearing\n"
                                                      "Kept a copy of the unusable database as .*\n"
                                                      "Failed to clear state database: .*\n"
                                                      "The database .* is no SQLite database\n"
                                                      "Deleted corrupt state db\n")))
        << log.text;
    EXPECT_EQ(Schema(), kCurrentSchema);
    ExpectIntegrity(StateFile());
    // Clearing and deleting both act on the file, yet just one copy may be kept.
    EXPECT_EQ(KeptCopies("var/lib/vantor/state.dat"), std::vector<std::string>{std::string(8192, 'x')});
}

// Another program's lock outlasting the busy timeout fails the start-up
// and wipes nothing; once the lock is gone the next start succeeds.
TEST_F(StateDatabaseTest, ALockHeldByAnotherProcessLosesNoRow)
{
    // In SQLite's rollback journal mode BEGIN EXCLUSIVE shuts out readers too, while BEGIN
    // IMMEDIATE shuts out only other writers. Under the latter a current file can still be checked
    // and accepted, but an upgrade has to write and fails.
    const struct {
        const char* name;
        std::string tables;
        const char* begin;
        bool preparedWhileLocked;
    } cases[] = {
        {"exclusive lock on a current file", std::string(kCurrentSchema), "BEGIN EXCLUSIVE;", false},
        {"exclusive lock on an empty file (no file_states yet)", "", "BEGIN EXCLUSIVE;", false},
        {"write lock on a file that needs an upgrade",
         std::string(kCurrentFileStates) + kHistoryAndRestoreTables + kCurrentHistoryFiles, "BEGIN IMMEDIATE;", false},
        {"write lock on a current file: reading is enough", std::string(kCurrentSchema), "BEGIN IMMEDIATE;", true},
    };
    // The lock is released only after PrepareStateDb has returned, so waiting longer could never
    // help the refused cases.
    constexpr int kShortBusyTimeout = 100;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::remove(StateFile().c_str());
        const bool withRows = !entry.tables.empty();
        SqliteOutput(StateFile(), withRows ? entry.tables + kRows : "PRAGMA application_id = 1;\n");
        // Lines of an earlier round would break the match on the whole text below.
        log.text.clear();

        SqliteLockHolder lock(StateFile(), entry.begin);
        // Without the lock PrepareStateDb would simply succeed, and the case would show nothing
        // about locks.
        ASSERT_TRUE(lock.IsLocked());
        EXPECT_EQ(PrepareStateDb(kShortBusyTimeout), entry.preparedWhileLocked);
        if (!entry.preparedWhileLocked) {
            // Code 5 is SQLITE_BUSY. As this must be the only line, a lock is neither taken for a
            // damaged file nor followed by clearing or a copy.
            EXPECT_TRUE(std::regex_match(log.text, std::regex("Failed to read the state database \\(5: .*\\)\n")))
                << log.text;
        }
        // Comes before the queries below, since an exclusive lock would keep the sqlite3 program
        // from reading as well.
        lock.Release();

        if (withRows) {
            // Counted before the second start, so a row lost here was lost by the start that met
            // the lock.
            EXPECT_EQ(SqliteOutput(StateFile(), "SELECT count(*) FROM file_states;\n"), "1\n");
        }
        ASSERT_TRUE(PrepareStateDb(kShortBusyTimeout));
        // Holds for all four cases: the empty file gets the whole schema, and the old one gets its
        // missing columns and VSS tables.
        EXPECT_EQ(Schema(), kCurrentSchema);
        if (withRows) {
            EXPECT_EQ(SqliteOutput(StateFile(), kReadRows), kRowsRead);
        }
        ExpectIntegrity(StateFile());
    }
}

} // namespace
