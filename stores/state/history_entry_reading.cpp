// The readers' side of HistoryEntry: runs read back from their rows and
// their details read one row at a time.
#include "stores/state/history_entry.h"

#include "runtime/log/log.h"

namespace {

const char* SortExpression(HistoryDetailColumn column)
{
    switch (column) {
    case HistoryDetailColumn::FileName:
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
        return "COALESCE(file_size/send_time, 0)";
    case HistoryDetailColumn::Flags:
        return "flags";
    }
    return "filename";
}

} // namespace

wxString MakeHistoryDetailQuery(const std::vector<HistoryDetailSortKey>& keys)
{
    wxString query = wxS("SELECT filename,flags,patch_size,file_size,prepare_time,send_time,mtime FROM history_details "
                         "INNER JOIN history_files ON history_details.file_id=history_files.file_id WHERE backup_id=?");
    if (keys.empty())
        return query;
    query += wxS(" ORDER BY");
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
    entry->start = wxDateTime(wxLongLong(startDate * 1000));
    entry->end = wxDateTime(wxLongLong(endDate * 1000));
    entry->result = result;
    entry->files = files;
    entry->size = size;
    entry->type = type;
    return entry;
}

int HistoryEntry::GetDetailCount()
{
    if (!database.IsOpen())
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

bool HistoryEntry::GetDetailRow(const std::vector<HistoryDetailSortKey>& keys, int index, HistoryDetailRow& detail)
{
    if (!database.IsOpen() || index < 0)
        return false;
    try {
        const wxString query = MakeHistoryDetailQuery(keys);
        if (query != detailQuery || !detailStatement.IsOk()) {
            detailQuery.clear();
            detailStatement = database.PrepareStatement(query);
            detailQuery = query;
        }
        bool found = false;
        detailStatement.Reset();
        detailStatement.Bind(1, wxLongLong(backupId));
        {
            wxSQLite3ResultSet rows = detailStatement.ExecuteQuery();
            for (int row = 0; row <= index; ++row) {
                if (!rows.NextRow())
                    break;
                if (row == index) {
                    detail.filename = rows.GetString(0);
                    detail.flags = rows.GetInt(1);
                    detail.patchSize = rows.GetInt64(2).GetValue();
                    detail.fileSize = rows.GetInt64(3).GetValue();
                    detail.prepareTime = rows.GetInt64(4).GetValue();
                    detail.sendTime = rows.GetInt64(5).GetValue();
                    detail.mtime = rows.GetInt64(6).GetValue();
                    found = true;
                }
            }
        }
        // No half-read query keeps the file's read lock from the service.
        detailStatement.Reset();
        return found;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to load history details (%d: %s)", error.GetErrorCode(), error.GetMessage());
        return false;
    }
}
