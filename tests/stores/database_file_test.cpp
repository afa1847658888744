/*
 * Checks how database files are opened by their Windows path, and the helpers used with them:
 * telling damage from passing errors, finding tables, quoting names and rolling back transactions.
 * Most tests open a file through OpenDatabaseFile and then look at the same file from outside with
 * the SQLite command line, so they see what is really on disk and which locks other processes
 * meet. The last two tests cover the owner group and mode of the file and need root.
 */
#include "stores/database/database_file.h"
#include "stores/database/database_transaction.h"
#include "tests/stores/stores_fixture.h"
#include "tests/support/as_nobody.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

class DatabaseFileTest : public StoresTest {};

TEST_F(DatabaseFileTest, OpensTheFileTheWindowsPathNames)
{
    for (const DatabaseEncoding encoding : {DatabaseEncoding::Default, DatabaseEncoding::Utf8}) {
        // SQLite fixes the encoding when it creates a database, so each round must start without a
        // file. Both settings are expected to give UTF-8.
        std::remove(DataFile("open.dat").c_str());
        wxSQLite3Database database;
        OpenDatabaseFile(database, WindowsDataFile("open.dat"), kDatabaseBusyTimeout, encoding);
        database.ExecuteUpdate("CREATE TABLE t (a TEXT)");
        database.ExecuteUpdate("INSERT INTO t VALUES ('\xc3\xa9t\xc3\xa9')");
        database.Close();

        EXPECT_EQ(SqliteOutput(DataFile("open.dat"), "PRAGMA encoding;\nSELECT a FROM t;\n"), "UTF-8\n\xc3\xa9t\xc3\xa9\n");
        ExpectIntegrity(DataFile("open.dat"));
    }
}

TEST_F(DatabaseFileTest, APathWithoutAFileNameCannotBeOpened)
{
    // One path is empty and the other lies on a drive with no folder behind it. Both must fail as
    // "cannot open", with no connection left half open.
    for (const wxString& path : {wxString(), wxString(wxS("Q:\\unmapped\\x.dat"))}) {
        wxSQLite3Database database;
        try {
            OpenDatabaseFile(database, path);
            ADD_FAILURE() << path;
        } catch (const wxSQLite3Exception& error) {
            EXPECT_EQ(error.GetErrorCode(), SQLITE_CANTOPEN);
        }
        EXPECT_FALSE(database.IsOpen());
    }
}

TEST_F(DatabaseFileTest, TheBusyTimeoutEndsAWaitForAnotherProcess)
{
    SqliteOutput(DataFile("busy.dat"), "CREATE TABLE t (a);\n");
    // The exclusive lock shuts out readers as well, so a plain SELECT is enough to run into it.
    SqliteLockHolder lock(DataFile("busy.dat"), "BEGIN EXCLUSIVE;");
    ASSERT_TRUE(lock.IsLocked());

    wxSQLite3Database database;
    // Opening stands outside the try block: it must succeed despite the lock, and only the first
    // read may fail, after about 50 milliseconds.
    OpenDatabaseFile(database, WindowsDataFile("busy.dat"), 50);
    try {
        database.ExecuteScalar("SELECT count(*) FROM t");
        ADD_FAILURE() << "read through an exclusive lock";
    } catch (const wxSQLite3Exception& error) {
        EXPECT_EQ(error.GetErrorCode(), SQLITE_BUSY);
        // A locked file is in order and may be read later, so it must not be classed with damaged
        // ones.
        EXPECT_FALSE(IsDatabaseUnusable(error.GetErrorCode()));
    }
}

TEST_F(DatabaseFileTest, OnlyADamagedFileIsUnusable)
{
    // Extended codes carry the basic code in their low byte: SQLITE_CORRUPT_INDEX is 779, and 779
    // & 0xFF is 11, SQLITE_CORRUPT. Both forms must get the same answer.
    const struct {
        int code;
        bool unusable;
    } codes[] = {
        {SQLITE_CORRUPT, true}, {SQLITE_NOTADB, true},  {SQLITE_CORRUPT_INDEX, true}, {SQLITE_BUSY, false},
        {SQLITE_LOCKED, false}, {SQLITE_IOERR, false},  {SQLITE_IOERR_READ, false},   {SQLITE_FULL, false},
        {SQLITE_CANTOPEN, false}, {SQLITE_READONLY, false}, {SQLITE_ERROR, false},     {SQLITE_CONSTRAINT, false},
    };
    for (const auto& entry : codes)
        EXPECT_EQ(IsDatabaseUnusable(entry.code), entry.unusable) << entry.code;
}

TEST_F(DatabaseFileTest, TablesAreFoundByTheirExactName)
{
    wxSQLite3Database database;
    OpenDatabaseFile(database, WindowsDataFile("tables.dat"));
    database.ExecuteUpdate("CREATE TABLE fileXstates (a)");
    database.ExecuteUpdate("CREATE TABLE History (a)");

    // The wrapper's own test matches with LIKE, so "_" would find fileXstates.
    EXPECT_FALSE(DatabaseTableExists(database, wxS("file_states")));
    EXPECT_TRUE(DatabaseTableExists(database, wxS("fileXstates")));
    EXPECT_TRUE(DatabaseTableExists(database, wxS("history"))); // SQLite's names ignore case
    // An empty string means that no table is missing. Otherwise the first missing name in list
    // order is returned: file_states below, although restores is missing too.
    EXPECT_EQ(FindMissingTable(database, {L"history", L"fileXstates"}), wxString());
    EXPECT_EQ(FindMissingTable(database, {L"history", L"file_states", L"restores"}), wxS("file_states"));
    database.Close();
    ExpectIntegrity(DataFile("tables.dat"));
}

TEST_F(DatabaseFileTest, IdentifiersAreQuotedWithInnerQuotesDoubled)
{
    // Only double quotes are special inside a quoted identifier, so the apostrophe stays single.
    // An empty name still gets its pair of quotes.
    const struct {
        const wchar_t* name;
        const wchar_t* quoted;
    } names[] = {
        {L"plain", L"\"plain\""},
        {L"with \"quotes\"", L"\"with \"\"quotes\"\"\""},
        {L"it's", L"\"it's\""},
        {L"", L"\"\""},
    };
    for (const auto& entry : names)
        EXPECT_EQ(QuoteIdentifier(entry.name), entry.quoted);
}

TEST_F(DatabaseFileTest, AnUncommittedTransactionIsRolledBack)
{
    wxSQLite3Database database;
    OpenDatabaseFile(database, WindowsDataFile("transaction.dat"));
    database.ExecuteUpdate("CREATE TABLE t (a)");
    // The failing round comes first. Its insert into a missing table throws before any commit, and
    // leaving the block destroys the transaction, which must undo the 'lost' row. The second round
    // then begins a new transaction on the same connection, which SQLite refuses while one is
    // still open.
    for (const bool commit : {false, true}) {
        try {
            DatabaseTransaction transaction(database);
            database.ExecuteUpdate(commit ? "INSERT INTO t VALUES ('kept')" : "INSERT INTO t VALUES ('lost')");
            if (commit)
                transaction.Commit();
            else
                database.ExecuteUpdate("INSERT INTO missing VALUES (1)");
        } catch (const wxSQLite3Exception&) {
        }
    }
    // Autocommit is on only while no transaction is open, so this shows that both rounds ended
    // theirs.
    EXPECT_TRUE(database.GetAutoCommit());
    database.Close();
    EXPECT_EQ(SqliteOutput(DataFile("transaction.dat"), "SELECT a FROM t;\n"), "kept\n");
    ExpectIntegrity(DataFile("transaction.dat"));
}

TEST_F(DatabaseFileTest, OpeningTheFileAgainKeepsTheLocksOfAConnectionOpenOnIt)
{
    wxSQLite3Database reader;
    OpenDatabaseFile(reader, WindowsDataFile("locks.dat"));
    reader.ExecuteUpdate("CREATE TABLE t (a)");
    // A plain BEGIN takes no lock yet. The SELECT after it takes the shared lock this test is
    // about.
    reader.ExecuteUpdate("BEGIN");
    EXPECT_EQ(reader.ExecuteScalar("SELECT count(*) FROM t"), 0);

    // Another thread's connection to the same file.
    wxSQLite3Database second;
    // POSIX file locks belong to the process, and closing any descriptor of the file drops them
    // all. If opening it again also opened and closed the file on the side, the reader would lose
    // its lock without notice.
    OpenDatabaseFile(second, WindowsDataFile("locks.dat"));

    // The reader's transaction still keeps another process from writing.
    const SqliteCliResult write = RunSqliteCli(DataFile("locks.dat"), "INSERT INTO t VALUES (1);\n");
    EXPECT_NE(write.exitCode, 0);
    // The reader's transaction must still see the table as it was, and after COMMIT the outside
    // count shows that the refused row was never written.
    EXPECT_EQ(reader.ExecuteScalar("SELECT count(*) FROM t"), 0);
    reader.ExecuteUpdate("COMMIT");
    EXPECT_EQ(SqliteOutput(DataFile("locks.dat"), "SELECT count(*) FROM t;\n"), "0\n");
}

TEST_F(DatabaseFileTest, InAFolderOfTheAdministratorsTheirGroupMayWriteTheFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the folder to a group";
    const gid_t administrators = 4242;
    const std::string folder = DataFile("");
    // A database an earlier start made before the folder was theirs.
    SqliteOutput(DataFile("old.dat"), "CREATE TABLE t (a);\n");
    ASSERT_EQ(chown(folder.c_str(), 0, administrators), 0);
    // With the set-group-ID bit, files made in the folder from now on take its group. old.dat was
    // made before, so for that file OpenDatabaseFile has to set the group as well as the mode.
    ASSERT_EQ(chmod(folder.c_str(), 02770), 0);

    for (const char* name : {"old.dat", "new.dat"}) {
        wxSQLite3Database database;
        OpenDatabaseFile(database, WindowsDataFile(name));
        database.ExecuteUpdate("CREATE TABLE IF NOT EXISTS t (a)");
        database.Close();
        struct stat status {};
        ASSERT_EQ(stat(DataFile(name).c_str(), &status), 0);
        // The group may read and write, and others get nothing.
        EXPECT_EQ(status.st_mode & 07777, 0660u) << name;
        EXPECT_EQ(status.st_gid, administrators) << name;

        // An administrator who is not root writes it, journal and all.
        AsNobody({administrators}, [&] {
            wxSQLite3Database theirs;
            OpenDatabaseFile(theirs, WindowsDataFile(name));
            // SQLite creates its journal beside the database, so this write needs the group's
            // rights on the folder as well as on the file.
            DatabaseTransaction transaction(theirs);
            theirs.ExecuteUpdate("INSERT INTO t VALUES ('theirs')");
            transaction.Commit();
        });
        EXPECT_EQ(SqliteOutput(DataFile(name), "SELECT a FROM t;\n"), "theirs\n") << name;
    }
}

TEST_F(DatabaseFileTest, ElsewhereOrWithAnotherNameTheFileIsLeftAsItIs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the folder to a group";
    const std::string folder = DataFile("");
    SqliteOutput(DataFile("plain.dat"), "CREATE TABLE t (a);\n");
    // An ASSERT cannot be used in a function that returns a value, so a failed stat is reported
    // with EXPECT.
    const auto modeOf = [&](const char* name) {
        struct stat status {};
        EXPECT_EQ(stat(DataFile(name).c_str(), &status), 0);
        return status.st_mode & 07777;
    };
    const mode_t created = modeOf("plain.dat");

    wxSQLite3Database database;
    OpenDatabaseFile(database, WindowsDataFile("plain.dat"));
    database.Close();
    EXPECT_EQ(modeOf("plain.dat"), created); // a folder that is not the administrators'

    // A second name of a file elsewhere: the change would reach that file.
    ASSERT_EQ(chown(folder.c_str(), 0, 4242), 0);
    ASSERT_EQ(chmod(folder.c_str(), 02770), 0);
    // A hard link is a second name for the same file, so a changed mode would show under plain.dat
    // too. The folder now belongs to the administrators, which leaves the link as the only reason
    // to keep the mode.
    ASSERT_EQ(link(DataFile("plain.dat").c_str(), DataFile("linked.dat").c_str()), 0);
    OpenDatabaseFile(database, WindowsDataFile("linked.dat"));
    database.Close();
    EXPECT_EQ(modeOf("linked.dat"), created);
}

} // namespace
