// The readers' side of HistoryEntry: runs read back from their rows and
// their details read a page of rows at a time.
#include "stores/state/history_entry.h"

#include "runtime/log/log.h"
#include "stores/state/state_database.h"

namespace {

// Every result is a literal from this switch, so caller text cannot enter the ORDER BY that
// MakeHistoryDetailQuery builds.
const char* SortExpression(HistoryDetailColumn column)
{
    switch (column) {
    case HistoryDetailColumn::FileName:
        // FindLastSlash counts from 1 and gives 0 without a backslash, so adding 1 works for both:
        // "C:\a\b.txt" gives 5 and SUBSTR starts at 6 with "b.txt"; "b.txt" gives 0 and is taken
        // whole from 1.
        return "SUBSTR(filename, FindLastSlash(filename) + 1)";
    case HistoryDetailColumn::Path:
        return "filename";
    case HistoryDetailColumn::PatchSize:
        return "patch_size";
    case HistoryDetailColumn::PrepareTime:
        return "prepare_time";
    case HistoryDetailColumn::SendTime:
        return "send_time";
    case HistoryDetailColumn::Rate:
        // Both columns are integers, so the quotient is truncated: 5000 bytes in 2000 ms sort as
        // 2. SQLite yields NULL for a division by 0, which COALESCE turns into 0.
        return "COALESCE(file_size/send_time, 0)";
    case HistoryDetailColumn::Flags:
        return "flags";
    }
    return "filename";
}

} // namespace

wxString MakeHistoryDetailQuery(const std::vector<HistoryDetailSortKey>& keys)
{
    // GetDetailRows reads these columns by position, 0 to 6; a change of their order must be made
    // there too.
    wxString query = wxS("SELECT filename,flags,patch_size,file_size,prepare_time,send_time,mtime FROM history_details "
                         "INNER JOIN history_files ON history_details.file_id=history_files.file_id WHERE backup_id=?");
    if (keys.empty())
        return query;
    query += wxS(" ORDER BY");
    // Flags descending, then Path, gives "ORDER BY flags COLLATE LOCALE DESC, filename COLLATE
    // LOCALE". The collation affects text only; integers still compare by value.
    for (size_t index = 0; index < keys.size(); ++index) {
        query += index == 0 ? wxS(" ") : wxS(", ");
        query += SortExpression(keys[index].column);
        query += wxS(" COLLATE LOCALE");
        if (!keys[index].ascending)
            query += wxS(" DESC");
    }
    return query;
}

std::unique_ptr<HistoryEntry> HistoryEntry::FromRow(std::int64_t backupId, std::int64_t startDate,
                                                    std::int64_t endDate, std::int32_t result, std::int64_t files,
                                                    std::int64_t size, std::int32_t type)
{
    auto entry = std::make_unique<HistoryEntry>();
    entry->backupId = backupId;
    // wxDateTime takes a wxLongLong as milliseconds, hence the factor: 86400 seconds become
    // 86400000, one day after the epoch.
    entry->start = wxDateTime(wxLongLong(startDate * 1000));
    entry->end = wxDateTime(wxLongLong(endDate * 1000));
    entry->result = result;
    entry->files = files;
    entry->size = size;
    entry->type = type;
    return entry;
}

wxSQLite3Database& HistoryEntry::GetDatabase()
{
    if (database.IsOpen())
        return database;
    try {
        OpenStateDb(database);
        database.RegisterNameOrder();
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to load history details (%d: %s)", error.GetErrorCode(), error.GetMessage());
        // A connection that opened but failed to register the function and collation must not stay
        // open: the next call would take it as ready. Callers test IsOpen on what they get back.
        database.Close();
    }
    return database;
}

void HistoryEntry::CloseDetails()
{
    // The statement goes before its connection, which SQLite cannot fully close while a statement
    // on it remains.
    detailStatement.Finalize();
    detailQuery.clear();
    database.Close();
}

int HistoryEntry::GetDetailCount()
{
    if (!GetDatabase().IsOpen())
        return 0;
    try {
        wxSQLite3Statement count = database.PrepareStatement("SELECT COUNT(*) FROM history_details WHERE backup_id=?");
        count.Bind(1, wxLongLong(backupId));
        wxSQLite3ResultSet rows = count.ExecuteQuery();
        return rows.NextRow() ? rows.GetInt(0) : 0;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to load history details (%d: %s)", error.GetErrorCode(), error.GetMessage());
        return 0;
    }
}

bool HistoryEntry::GetDetailRows(const std::vector<HistoryDetailSortKey>& keys, int first, int count,
                                 std::vector<HistoryDetailRow>& rows)
{
    rows.clear();
    // The arguments are tested first, so a bad range opens no connection.
    if (first < 0 || count <= 0 || !GetDatabase().IsOpen())
        return false;
    try {
        // SQLite steps over the rows before the page itself: one query for a
        // page rather than one per row.
        const wxString query = MakeHistoryDetailQuery(keys) + wxS(" LIMIT ? OFFSET ?");
        // The page bounds are bound, not written into the text, so scrolling in one order reuses
        // the statement.
        if (query != detailQuery || !detailStatement.IsOk()) {
            // Cleared before preparing: if that throws, the old statement survives, and a text
            // already set to the new order would pass it off as matching.
            detailQuery.clear();
            detailStatement = database.PrepareStatement(query);
            detailQuery = query;
        }
        // SQLite refuses to bind to a statement still being stepped, as one may be after a read
        // that threw.
        detailStatement.Reset();
        detailStatement.Bind(1, wxLongLong(backupId));
        detailStatement.Bind(2, count);
        detailStatement.Bind(3, first);
        {
            wxSQLite3ResultSet result = detailStatement.ExecuteQuery();
            while (result.NextRow()) {
                HistoryDetailRow& detail = rows.emplace_back();
                detail.filename = result.GetString(0);
                detail.flags = result.GetInt(1);
                detail.patchSize = result.GetInt64(2).GetValue();
                detail.fileSize = result.GetInt64(3).GetValue();
                detail.prepareTime = result.GetInt64(4).GetValue();
                detail.sendTime = result.GetInt64(5).GetValue();
                detail.mtime = result.GetInt64(6).GetValue();
            }
        }
        // No half-read query keeps the file's read lock from the service.
        detailStatement.Reset();
        return true;
    } catch (const wxSQLite3Exception& error) {
        rows.clear();
        LogError("Failed to load history details (%d: %s)", error.GetErrorCode(), error.GetMessage());
        return false;
    }
}

bool HistoryEntry::GetDetailRow(const std::vector<HistoryDetailSortKey>& keys, int index, HistoryDetailRow& detail)
{
    std::vector<HistoryDetailRow> rows;
    // A page past the last row succeeds with no rows, hence the second test; detail is left
    // unchanged on false.
    if (!GetDetailRows(keys, index, 1, rows) || rows.empty())
        return false;
    detail = std::move(rows.front());
    return true;
}
