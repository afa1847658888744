/*
 * Checks the SQLite helpers behind the stores: loading named tables from another database file,
 * counting pages, looking up a column and dumping a database as SQL. The tests share one fixture
 * connection, which Open puts on a fresh file. The sqlite3 program makes the source files and
 * reads results back as a second opinion, after the connection has been closed. Tests of failed
 * loads also search the open connection for leftovers, such as an unfinished transaction or an
 * attached file.
 */
#include "stores/database/database_file.h"
#include "stores/database/sqlite_extensions.h"
#include "tests/stores/stores_fixture.h"

#include <wx/mstream.h>
#include <wx/sstream.h>

namespace {

class SqliteExtensionsTest : public StoresTest {
protected:
    // A database of the Data folder, open on `database`.
    void Open(const std::string& name)
    {
        // The result is ignored because there may be no file yet. The load test reopens loaded.dat
        // for each row, and the table a of the row before would otherwise still be in it.
        std::remove(DataFile(name).c_str());
        OpenDatabaseFile(database, WindowsDataFile(name));
    }

    std::string Dump()
    {
        wxMemoryOutputStream output;
        DumpAsSql(database, output);
        const wxStreamBuffer* buffer = output.GetOutputStreamBuffer();
        return std::string(static_cast<const char*>(buffer->GetBufferStart()), output.GetSize());
    }

    wxSQLite3Database database;
};

TEST_F(SqliteExtensionsTest, LoadDatabaseFileCopiesTheNamedTablesOnly)
{
    const struct {
        const char* name;
        std::string folder;
        std::string source;
    } sources[] = {
        {"constraints", "load", "CREATE TABLE a (x INTEGER PRIMARY KEY, y TEXT UNIQUE);\nINSERT INTO a VALUES (5, 'five');\n"},
        // The file's own SQL text is never run.
        {"an index, a trigger and a view", "load",
         "CREATE TABLE a (x, y);\nINSERT INTO a VALUES (5, 'five');\nCREATE INDEX a_y ON a(y);\n"
         "CREATE TABLE other (z);\nCREATE TRIGGER a_t AFTER INSERT ON other BEGIN SELECT 1; END;\n"
         "CREATE VIEW v AS SELECT * FROM a;\n"},
        {"an apostrophe in the path", "it's", "CREATE TABLE a (x, y);\nINSERT INTO a VALUES (5, 'five');\n"},
        {"a name that needs quoting", "load",
         "CREATE TABLE \"a\" (x, y);\nCREATE TABLE \"odd \"\"name\"\"\" (z);\nINSERT INTO a VALUES (5, 'five');\n"},
    };
    for (const auto& entry : sources) {
        SCOPED_TRACE(entry.name);
        const std::string sourceFile = root.Posix("var/lib/" + entry.folder + "/source.dat");
        // sqlite3 creates the database file but not its folder, so the .keep file brings that into
        // being. Three rows share the folder load, hence the remove that follows.
        root.WriteFile("var/lib/" + entry.folder + "/.keep", "");
        std::remove(sourceFile.c_str());
        SqliteOutput(sourceFile, entry.source);
        Open("loaded.dat");

        LoadDatabaseFile(database, wxString::FromUTF8("C:\\var\\lib\\" + entry.folder + "\\source.dat"), {L"a"});
        database.Close();

        EXPECT_EQ(SqliteOutput(DataFile("loaded.dat"), "SELECT x, y FROM a;\n"), "5|five\n");
        // A single line means that just the table came over. In the first row it also shows that
        // UNIQUE was not copied, as that would add an automatic index to sqlite_master.
        EXPECT_EQ(SqliteOutput(DataFile("loaded.dat"), "SELECT type, name FROM sqlite_master;\n"), "table|a\n");
        EXPECT_EQ(SqliteOutput(DataFile("loaded.dat"), "PRAGMA database_list;\n"),
                  "0|main|" + DataFile("loaded.dat") + "\n");
        ExpectIntegrity(DataFile("loaded.dat"));
    }
}

TEST_F(SqliteExtensionsTest, AFailedLoadLeavesNothingCopiedOrAttached)
{
    SqliteOutput(DataFile("source.dat"), "CREATE TABLE a (x);\nINSERT INTO a VALUES (1);\nCREATE TABLE b (y);\n");
    Open("loaded.dat");
    // The name b is now taken in the target, so the load fails after a.
    database.ExecuteUpdate("CREATE TABLE b (kept)");

    EXPECT_THROW(LoadDatabaseFile(database, WindowsDataFile("source.dat"), {L"a", L"b"}), wxSQLite3Exception);

    // Auto-commit is on when no transaction is left open. The missing a shows that its copy was
    // undone when b failed, and a count of 1 means that main is alone and the source is detached.
    EXPECT_TRUE(database.GetAutoCommit());
    EXPECT_FALSE(DatabaseTableExists(database, wxS("a")));
    EXPECT_EQ(database.ExecuteScalar("SELECT count(*) FROM pragma_database_list"), 1);
    EXPECT_THROW(LoadDatabaseFile(database, WindowsDataFile("source.dat"), {L"a", L"missing"}), wxSQLite3Exception);
    EXPECT_FALSE(DatabaseTableExists(database, wxS("a")));
    EXPECT_THROW(LoadDatabaseFile(database, WindowsDataFile("missing\\source.dat"), {L"a"}), wxSQLite3Exception);
    EXPECT_EQ(database.ExecuteScalar("SELECT count(*) FROM pragma_database_list"), 1);
    database.Close();
    EXPECT_EQ(SqliteOutput(DataFile("loaded.dat"), ".tables\n"), "b\n");
    ExpectIntegrity(DataFile("loaded.dat"));
}

TEST_F(SqliteExtensionsTest, PageCountsAreTheOnesSQLiteReports)
{
    Open("pages.dat");
    database.ExecuteUpdate("CREATE TABLE t (a)");
    EXPECT_EQ(CountFreePages(database), 0u);

    database.ExecuteUpdate("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                           "INSERT INTO t SELECT randomblob(500) FROM n");
    // Of about 1,000,000 bytes in 2000 rows, 500 rows stay, so whole pages become empty and go to
    // the free list.
    database.ExecuteUpdate("DELETE FROM t WHERE rowid > 500");
    const std::uint32_t freePages = CountFreePages(database);
    const std::uint32_t pages = CountPages(database);
    database.Close();

    // Keeps the comparison below from passing on two zeros.
    EXPECT_GT(freePages, 0u);
    EXPECT_EQ(SqliteOutput(DataFile("pages.dat"), "PRAGMA freelist_count;\nPRAGMA page_count;\n"),
              std::to_string(freePages) + "\n" + std::to_string(pages) + "\n");
    ExpectIntegrity(DataFile("pages.dat"));
}

TEST_F(SqliteExtensionsTest, EveryOperationRefusesAClosedDatabase)
{
    wxMemoryOutputStream output;
    const std::function<void()> operations[] = {
        [&] { LoadDatabaseFile(database, WindowsDataFile("x.dat"), {L"a"}); },
        [&] { CountFreePages(database); },
        [&] { CountPages(database); },
        [&] { ColumnExists(database, wxS("t"), wxS("a")); },
        [&] { DumpAsSql(database, output); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const wxSQLite3Exception& error) {
            EXPECT_EQ(error.GetExtendedErrorCode(), WXSQLITE_ERROR);
        }
    }
    // DumpAsSql has to test the connection before it writes, or its BEGIN TRANSACTION line would
    // already be in the stream.
    EXPECT_EQ(output.GetSize(), 0u);
}

TEST_F(SqliteExtensionsTest, ColumnExistsComparesNamesExactly)
{
    Open("columns.dat");
    database.ExecuteUpdate("CREATE TABLE \"odd \"\"t\"\"\" (checksum, \"it's\")");
    const struct {
        const wchar_t* column;
        bool exists;
    } columns[] = {{L"checksum", true}, {L"Checksum", false}, {L"it's", true}, {L"missing", false}};
    // Checksum must give false although SQLite itself ignores case in column names. The table name
    // is passed unquoted; quoting it is up to ColumnExists.
    for (const auto& entry : columns)
        EXPECT_EQ(ColumnExists(database, wxS("odd \"t\""), entry.column), entry.exists) << entry.column;
    EXPECT_THROW(ColumnExists(database, wxS("nothere"), wxS("checksum")), wxSQLite3Exception);
}

TEST_F(SqliteExtensionsTest, DumpOfAnEmptyDatabaseIsOneEmptyTransaction)
{
    Open("empty.dat");
    EXPECT_EQ(Dump(), "BEGIN TRANSACTION;\nCOMMIT;\n");
}

TEST_F(SqliteExtensionsTest, DumpWritesRowIdsUnlessAnIntegerKeyCarriesThem)
{
    Open("dump.dat");
    database.ExecuteUpdate("CREATE TABLE keyed (id INTEGER PRIMARY KEY, name TEXT)");
    database.ExecuteUpdate("INSERT INTO keyed VALUES (3, 'it''s')");
    database.ExecuteUpdate("CREATE TABLE plain (v BLOB, n INT PRIMARY KEY)");
    database.ExecuteUpdate("INSERT INTO plain (rowid, v, n) VALUES (9, x'00ff', NULL)");
    database.ExecuteUpdate("CREATE INDEX plain_v ON plain(v)");

    // An INTEGER PRIMARY KEY is the rowid itself, so writing the 3 is enough. INT PRIMARY KEY
    // makes an ordinary column that may hold NULL, so rowid 9 is separate and must be named in the
    // INSERT. The automatic index behind n has no SQL text and does not appear.
    EXPECT_EQ(Dump(), "BEGIN TRANSACTION;\n"
                      "CREATE TABLE keyed (id INTEGER PRIMARY KEY, name TEXT);\n\n"
                      "INSERT INTO \"keyed\" VALUES(3, 'it''s');\n\n"
                      "CREATE TABLE plain (v BLOB, n INT PRIMARY KEY);\n\n"
                      "INSERT INTO \"plain\" (\"v\", \"n\", rowid) VALUES(X'00FF', NULL, 9);\n\n"
                      "CREATE INDEX plain_v ON plain(v);\n"
                      "COMMIT;\n");
    database.Close();
    ExpectIntegrity(DataFile("dump.dat"));
}

TEST_F(SqliteExtensionsTest, DumpRecreatesAnEqualDatabase)
{
    Open("original.dat");
    database.ExecuteUpdate("CREATE TABLE \"odd \"\"name\"\"\" (\"it's\" TEXT, \"select\" INTEGER, data BLOB)");
    // These values are easily lost in text: UTF-8 with a line break, an empty string beside NULL,
    // an empty blob and the largest 64-bit integer.
    database.ExecuteUpdate("INSERT INTO \"odd \"\"name\"\"\" VALUES ('\xc3\xa9t\xc3\xa9\nline', 42, x'000102'), "
                           "(NULL, -7, NULL), ('', 9223372036854775807, x'')");
    // Leaves rowids 1 and 3. A dump without rowids would number the rows 1 and 2, which the
    // comparison with --preserve-rowids would show.
    database.ExecuteUpdate("DELETE FROM \"odd \"\"name\"\"\" WHERE \"select\" = -7");
    // AUTOINCREMENT keeps its counter in sqlite_sequence, here 2, and the copy must carry it too.
    database.ExecuteUpdate("CREATE TABLE counted (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE)");
    database.ExecuteUpdate("INSERT INTO counted (name) VALUES ('a'), ('b')");
    database.ExecuteUpdate("CREATE INDEX counted_name ON counted(name)");
    database.ExecuteUpdate("CREATE VIEW names AS SELECT name FROM counted");
    database.ExecuteUpdate("CREATE TRIGGER counted_guard BEFORE DELETE ON counted BEGIN SELECT 1; END");
    const std::string dump = Dump();
    database.Close();

    const std::string copy = DataFile("copy.dat");
    SqliteOutput(copy, dump);

    const std::string everything = ".dump --preserve-rowids\n";
    EXPECT_EQ(SqliteOutput(copy, everything), SqliteOutput(DataFile("original.dat"), everything));
    ExpectIntegrity(copy);
    ExpectIntegrity(DataFile("original.dat"));
}

TEST_F(SqliteExtensionsTest, WriteUtf8TextWritesTheBytesWithoutTerminator)
{
    wxMemoryOutputStream output;
    // The literal is split because the hex escape would swallow the letter a as another digit. The
    // characters take 2, 3 and 1 bytes, 6 in all.
    WriteUtf8Text(output, wxString::FromUTF8("\xc3\xa9\xe2\x82\xac" "a"));
    ASSERT_EQ(output.GetSize(), 6u);
    char bytes[6];
    output.CopyTo(bytes, sizeof bytes);
    EXPECT_EQ(std::string(bytes, 6), "\xc3\xa9\xe2\x82\xac" "a");
}

} // namespace
