/*
 * Prepares one statement on the connection's SQLite handle, then binds, steps and reads it through
 * SQLite's C calls, with Check turning failing result codes into exceptions. The handle is a plain
 * pointer taken at construction, so the connection must stay open while the statement is in use.
 */
#include "stores/database/raw_statement.h"

#include <sqlite3.h>

RawStatement::RawStatement(HandleDatabase& database, const char* sql) : database(database.GetHandle())
{
    // SQLite's calls take no closed connection; the wrapper's refuse it.
    if (!this->database)
        throw wxSQLite3Exception(SQLITE_MISUSE, wxS("The database is not open"));
    // On an error SQLite leaves the statement null, so nothing leaks although a throwing
    // constructor runs no destructor.
    Check(sqlite3_prepare_v2(this->database, sql, -1, &statement, nullptr));
}

RawStatement::~RawStatement()
{
    sqlite3_finalize(statement);
}

void RawStatement::Bind(int index, wxLongLong value)
{
    Check(sqlite3_bind_int64(statement, index, value.GetValue()));
}

void RawStatement::Bind(int index, const unsigned char* blob, int length)
{
    Check(sqlite3_bind_blob(statement, index, blob, length, SQLITE_STATIC));
}

void RawStatement::BindText(int index, const char* text, std::size_t length)
{
    Check(sqlite3_bind_text64(statement, index, text, length, SQLITE_STATIC, SQLITE_UTF8));
}

void RawStatement::Execute()
{
    const int result = sqlite3_step(statement);
    // Resetting reports the step's error again; the step's is the one raised.
    sqlite3_reset(statement);
    // A row counts as success: the reset above has already dropped it.
    if (result != SQLITE_DONE && result != SQLITE_ROW)
        Check(result);
}

bool RawStatement::NextRow()
{
    const int result = sqlite3_step(statement);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE)
        Check(result);
    return false;
}

std::int64_t RawStatement::GetInt64(int column) const
{
    return sqlite3_column_int64(statement, column);
}

std::string_view RawStatement::GetText(int column) const
{
    // The text is fetched before its length, so that the byte count is that of the UTF-8 form.
    // NULL gives an empty view.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(statement, column))) : std::string_view();
}

void RawStatement::Check(int result)
{
    if (result != SQLITE_OK)
        throw wxSQLite3Exception(result, wxString::FromUTF8(sqlite3_errmsg(database)));
}
