/*
 * Bodies of two functions that SQL statements can call: one looks for a further backslash in a
 * name, the other passes a text to a C++ callback.
 */
#include "stores/manifest/sqlite_manifest.h"

#include <algorithm>

// For prefix length 2 and "C:\a\b" the search starts at 3 and returns 4; for "C:\a" it returns 0,
// meaning none.
void SqliteManifest::wxSQLite3HasAdditionalSlashFunction::Execute(wxSQLite3FunctionContext& context)
{
    if (context.GetArgCount() < 2 || context.IsNull(1)) {
        context.SetResult(0);
        return;
    }
    const wxString filename = context.GetString(1);
    // The character at prefix_length is the prefix's own trailing backslash.
    const long long from = std::max(context.GetInt64(0).GetValue() + 1, 0LL);
    if (from >= static_cast<long long>(filename.length())) {
        context.SetResult(0);
        return;
    }
    const size_t found = filename.find('\\', static_cast<size_t>(from));
    context.SetResult(found == wxString::npos ? 0 : static_cast<int>(found));
}

void SqliteManifest::wxSQLite3StringCallbackFunction::Execute(wxSQLite3FunctionContext& context)
{
    if (callback)
        callback(context.GetArgCount() > 0 ? context.GetString(0) : wxString());
    context.SetResultNull();
}
