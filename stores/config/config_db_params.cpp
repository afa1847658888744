// The parameter operations of ConfigDb.

#include "stores/config/config_db.h"

#include "runtime/log/log.h"
#include "stores/database/database_transaction.h"

#include <sqlite3.h>

#include <cstdint>

namespace {

// The primary key allows one row per name. The value column has no declared type, so SQLite keeps
// an integer, a text or a blob as it was given, and GetParam can ask each row for its type.
constexpr const char* kCreateParams =
    "CREATE TABLE params (\n  name   TEXT    NOT NULL PRIMARY KEY,\n  value          NOT NULL,\n"
    "  forced INTEGER NOT NULL\n);";

// Reports a closed connection as the same exception type as a database error, so that GetParam and
// ListParams handle both in one catch.
void CheckOpen(wxSQLite3Database& database)
{
    if (!database.IsOpen())
        throw wxSQLite3Exception(SQLITE_CANTOPEN, wxS("the configuration database is not open"));
}

} // namespace

void ConfigDb::EnsureParamsTable()
{
    DatabaseTransaction transaction(database);
    wxSQLite3ResultSet row =
        database.ExecuteQuery("SELECT sql FROM sqlite_master WHERE type='table' AND name='params'");
    const bool exists = row.NextRow();
    const bool current = exists && row.GetString(0).Contains(wxS("forced"));
    // SQLite refuses to drop a table while a query is still open on the connection, so the result
    // set ends before the DROP below.
    row.Finalize();
    if (current)
        return;
    if (exists)
        database.ExecuteUpdate("DROP TABLE params");
    database.ExecuteUpdate(kCreateParams);
    transaction.Commit();
}

bool ConfigDb::GetParam(const wxString& name, std::int64_t* integer, wxMemoryBuffer* bytes, wxString* text,
                        bool& forced, int& type)
{
    if (integer)
        *integer = 0;
    if (bytes)
        bytes->Clear();
    if (text)
        text->clear();
    forced = false;
    // type is overwritten with the stored type below, so the caller's request is noted first.
    const bool wantedAsText = type == kConfigParamText && text;
    try {
        CheckOpen(database);
        selectParam.Reset();
        selectParam.Bind(1, name);
        wxSQLite3ResultSet row = selectParam.ExecuteQuery();
        if (!row.NextRow()) {
            selectParam.Reset();
            return false;
        }
        type = row.GetColumnType(0);
        forced = row.GetInt(1) != 0;
        bool found = true;
        // A request for text wins over the stored type: the integer 5 comes back as "5", with type
        // kConfigParamInteger.
        if (wantedAsText || (type == kConfigParamText && text))
            *text = row.GetString(0);
        else if (type == kConfigParamInteger && integer)
            *integer = row.GetInt64(0).GetValue();
        else if (type == kConfigParamBlob && bytes)
            row.GetBlob(0, *bytes);
        else
            found = false;
        selectParam.Reset();
        return found;
    } catch (const wxSQLite3Exception& error) {
        LogError("Error querying config param %s: %s", name, error.GetMessage());
        return false;
    }
}

bool ConfigDb::GetParamBool(const wxString& name, bool& value)
{
    std::int64_t integer = 0;
    bool forced = false;
    int type = kConfigParamNone;
    if (!GetParam(name, &integer, nullptr, nullptr, forced, type))
        return false;
    value = integer != 0;
    return true;
}

bool ConfigDb::GetParamInt(const wxString& name, int& value)
{
    std::int64_t integer = 0;
    bool forced = false;
    int type = kConfigParamNone;
    if (!GetParam(name, &integer, nullptr, nullptr, forced, type) || !FitsIn32Bits(integer))
        return false;
    value = static_cast<std::int32_t>(integer);
    return true;
}

bool ConfigDb::ListParams(wxArrayString& names, bool forcedOnly)
{
    names.clear();
    // Both statements sort by name, which FindSortedName needs when it searches the list.
    wxSQLite3Statement& query = forcedOnly ? selectForcedParamNames : selectParamNames;
    try {
        CheckOpen(database);
        query.Reset();
        wxSQLite3ResultSet rows = query.ExecuteQuery();
        // An error in this loop leaves the names read so far in the array, so only a result of
        // true means a complete list.
        while (rows.NextRow())
            names.Add(rows.GetString(0));
        query.Reset();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Error listing config params: %s", error.GetMessage());
        return false;
    }
}

bool FitsIn32Bits(std::int64_t value)
{
    // 2147483648 passes although no int holds it; GetParamInt then gives -2147483648, the same 32
    // bits.
    return value >= INT32_MIN && value <= static_cast<std::int64_t>(UINT32_MAX);
}
