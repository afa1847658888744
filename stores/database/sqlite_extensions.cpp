/*
 * Works on a connection that is already open: copies tables in from an attached file, copies the
 * database out through a backup or as SQL text, and answers questions about pages and columns. For
 * the SQL text, DumpAsSql walks the schema and DumpTable has SQLite itself compose each INSERT
 * line, so values are rendered by quote() and not here. Names enter SQL through QuoteIdentifier,
 * and through QuoteIdentifierInLiteral where that SQL stands inside a string literal.
 */
#include "stores/database/sqlite_extensions.h"

#include "platform/files/files.h"
#include "stores/database/database_file.h"

#include <sqlite3.h>

namespace {

void CheckDatabaseOpen(wxSQLite3Database& database)
{
    if (!database.IsOpen())
        throw wxSQLite3Exception(WXSQLITE_ERROR, wxS("No Database opened"));
}

// A quoted identifier placed inside an SQL string literal.
wxString QuoteIdentifierInLiteral(const wxString& name)
{
    // A column named it's becomes "it''s" here; SQLite turns the doubled quote back into one when
    // it evaluates the literal.
    wxString quoted = QuoteIdentifier(name);
    quoted.Replace(wxS("'"), wxS("''"));
    return quoted;
}

std::uint32_t QueryPageCount(wxSQLite3Database& database, const char* pragma)
{
    CheckDatabaseOpen(database);
    return static_cast<std::uint32_t>(database.ExecuteScalar(pragma));
}

// Builds one SELECT whose rows are finished INSERT statements. For a table t with columns a and b
// and no integer key it is: SELECT 'INSERT INTO "t" ("a", "b", rowid) VALUES(' || quote("a") || ',
// ' || quote("b") || ', ' || quote(rowid) || ')' FROM "t".
void DumpTable(wxSQLite3Database& database, wxOutputStream& output, const wxString& name, const wxString& sql)
{
    WriteUtf8Text(output, sql);
    WriteUtf8Text(output, wxS(";\n\n"));

    const wxString table = QuoteIdentifier(name);
    wxString names;
    wxString values;
    bool hasIntegerKey = false;
    wxSQLite3ResultSet columns = database.ExecuteQuery(wxS("PRAGMA table_info(") + table + wxS(")"));
    while (columns.NextRow()) {
        const wxString column = columns.GetString(1);
        if (!names.empty()) {
            names += wxS(", ");
            values += wxS(" || ', ' || ");
        }
        names += QuoteIdentifierInLiteral(column);
        values += wxS("quote(") + QuoteIdentifier(column) + wxS(")");
        // In table_info's rows, column 2 is the declared type and column 5 the place in the
        // primary key, 0 for a column outside it.
        if (!hasIntegerKey && columns.GetInt(5) != 0 && columns.GetString(2) == wxS("INTEGER"))
            hasIntegerKey = true;
    }
    columns.Finalize();

    // Without a column that carries the row id, the ids are written as a value of their own.
    wxString insert = wxS("SELECT 'INSERT INTO ") + QuoteIdentifierInLiteral(name);
    if (!hasIntegerKey) {
        names += names.empty() ? wxS("rowid") : wxS(", rowid");
        values += values.empty() ? wxS("quote(rowid)") : wxS(" || ', ' || quote(rowid)");
        insert += wxS(" (") + names + wxS(")");
    }
    // With an integer key no column list is written: the values then go by position, in the order
    // table_info gave the columns.
    insert += wxS(" VALUES(' || ") + values + wxS(" || ')' FROM ") + table;

    wxSQLite3ResultSet rows = database.ExecuteQuery(insert);
    while (rows.NextRow()) {
        WriteUtf8Text(output, rows.GetString(0));
        WriteUtf8Text(output, wxS(";\n"));
    }
    WriteUtf8Text(output, wxS("\n"));
}

} // namespace

void LoadDatabaseFile(wxSQLite3Database& database, const wxString& path, std::initializer_list<const wchar_t*> tables)
{
    CheckDatabaseOpen(database);
    wxSQLite3Statement attach = database.PrepareStatement("attach database ?1 AS loadfrom");
    attach.Bind(1, GetDatabaseFileName(path));
    attach.ExecuteUpdate();
    attach.Finalize();

    bool inTransaction = false;
    try {
        database.ExecuteUpdate("begin transaction");
        inTransaction = true;
        // By the caller's names only: no text of the file is run as SQL.
        for (const wchar_t* name : tables) {
            const wxString table = QuoteIdentifier(name);
            // Fails when the main database already has a table of that name, and the rollback then
            // removes the tables copied before it.
            database.ExecuteUpdate(wxS("create table ") + table + wxS(" AS SELECT * FROM loadfrom.") + table);
        }
        database.ExecuteUpdate("commit transaction");
        inTransaction = false;
        // Comes after the commit, as SQLite does not detach a database that an open transaction is
        // still reading.
        database.ExecuteUpdate("detach loadfrom");
    } catch (const wxSQLite3Exception&) {
        // Each clean-up step has its own try, so a failing rollback does not keep the detach from
        // running, and the first error is the one raised again.
        try {
            if (inTransaction)
                database.ExecuteUpdate("rollback transaction");
        } catch (const wxSQLite3Exception&) {
        }
        try {
            database.ExecuteUpdate("detach loadfrom");
        } catch (const wxSQLite3Exception&) {
        }
        throw;
    }
}

void CopyDatabaseToNewFile(wxSQLite3Database& database, const wxString& path)
{
    CheckDatabaseOpen(database);
    const wxString fileName = GetDatabaseFileName(path);
    // Must come before the backup: the handler below deletes whatever is at the path, which would
    // otherwise include a file that was there before the call.
    if (GetFileAttributesW(path.wc_str()) != INVALID_FILE_ATTRIBUTES)
        throw wxSQLite3Exception(SQLITE_CANTOPEN, wxS("file exists: ") + path);
    try {
        database.Backup(fileName);
    } catch (const wxSQLite3Exception&) {
        DeleteFileW(path.wc_str());
        throw;
    }
}

std::uint32_t CountFreePages(wxSQLite3Database& database)
{
    return QueryPageCount(database, "PRAGMA main.freelist_count");
}

std::uint32_t CountPages(wxSQLite3Database& database)
{
    return QueryPageCount(database, "PRAGMA main.page_count");
}

bool ColumnExists(wxSQLite3Database& database, const wxString& table, const wxString& column)
{
    CheckDatabaseOpen(database);
    // LIMIT 0 fetches no row, yet the result still knows its column names.
    wxSQLite3ResultSet result = database.ExecuteQuery(wxS("SELECT * FROM ") + QuoteIdentifier(table) + wxS(" LIMIT 0"));
    for (int index = 0; index < result.GetColumnCount(); ++index) {
        if (result.GetColumnName(index) == column)
            return true;
    }
    return false;
}

void DumpAsSql(wxSQLite3Database& database, wxOutputStream& output)
{
    CheckDatabaseOpen(database);
    WriteUtf8Text(output, wxS("BEGIN TRANSACTION;\n"));

    // The escape makes the underscore a plain character: sqlite_sequence is left out, while a
    // table named sqlitex is still dumped.
    wxSQLite3ResultSet tables = database.ExecuteQuery(
        "SELECT name, sql FROM sqlite_master WHERE sql NOT NULL AND type=='table'"
        " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    while (tables.NextRow())
        DumpTable(database, output, tables.GetString(0), tables.GetString(1));
    tables.Finalize();

    // Written after all rows, so that triggers do not fire while the INSERT lines are replayed.
    // Indexes that SQLite makes for constraints have no SQL text and come back with their table.
    wxSQLite3ResultSet others =
        database.ExecuteQuery("SELECT sql FROM sqlite_master WHERE sql NOT NULL AND type IN ('index', 'trigger', 'view')");
    while (others.NextRow()) {
        WriteUtf8Text(output, others.GetString(0));
        WriteUtf8Text(output, wxS(";\n"));
    }
    others.Finalize();

    WriteUtf8Text(output, wxS("COMMIT;\n"));
}

void WriteUtf8Text(wxOutputStream& output, const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    output.Write(bytes.data(), bytes.length());
    // The stream raises no exception on a short write; the byte count is what shows it.
    if (output.LastWrite() != bytes.length())
        throw wxSQLite3Exception(SQLITE_IOERR, wxS("cannot write the SQL text"));
}
