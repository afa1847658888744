#include "stores/database/raw_statement.h"

#include <sqlite3.h>

RawStatement::RawStatement(HandleDatabase& database, const char* sql) : database(database.GetHandle())
{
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
    if (result != SQLITE_DONE && result != SQLITE_ROW)
        Check(result);
}

bool RawStatement::Step()
{
    const int result = sqlite3_step(statement);
    if (result == SQLITE_ROW)
        return true;
    sqlite3_reset(statement);
    if (result != SQLITE_DONE)
        Check(result);
    return false;
}

std::string_view RawStatement::Text(int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return std::string_view(text ? text : "", sqlite3_column_bytes(statement, column));
}

void RawStatement::Check(int result)
{
    if (result != SQLITE_OK)
        throw wxSQLite3Exception(result, wxString::FromUTF8(sqlite3_errmsg(database)));
}
