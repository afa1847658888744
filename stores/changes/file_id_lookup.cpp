/*
 * Runs the caller's prepared statement for one device and filename and returns the first row's id,
 * or -1.
 */
#include "stores/changes/file_id_lookup.h"

std::int64_t LookUpFileId(wxSQLite3Statement& selectFileId, const wxString& device, const wxString& filename)
{
    // SQLite refuses new bindings on a statement that is still mid-run, as an earlier call that
    // threw may have left it.
    selectFileId.Reset();
    selectFileId.Bind(1, device);
    selectFileId.Bind(2, filename);
    std::int64_t id = -1;
    {
        wxSQLite3ResultSet rows = selectFileId.ExecuteQuery();
        if (rows.NextRow())
            id = rows.GetInt64(0).GetValue();
    }
    selectFileId.Reset();
    return id;
}
