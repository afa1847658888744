#include "client/history/history_reading.h"

#include "runtime/log/log.h"
#include "stores/database/database_transaction.h"
#include "stores/state/state_database.h"

#include <sqlite3.h>

namespace {

// Flags of a run's details that the totals count.
constexpr int kPrepared = 0x1;
constexpr int kUploaded = 0x2;
constexpr int kNotOpened = 0x200;
// A file with any of these flags (uploaded 0x2 among them) was finished.
constexpr int kCompleted = 0x422;

struct FlagTotal {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};

FlagTotal CountFlag(wxSQLite3Statement& totals, std::int64_t backupId, int flag)
{
    totals.Reset();
    totals.Bind(1, wxLongLong(backupId));
    totals.Bind(2, flag);
    FlagTotal total;
    {
        wxSQLite3ResultSet rows = totals.ExecuteQuery();
        if (rows.NextRow())
            total = FlagTotal{rows.GetInt64(0).GetValue(), rows.GetInt64(1).GetValue()};
    }
    totals.Reset();
    return total;
}

} // namespace

HistoryEntries LoadHistoryEntries()
{
    return LoadFilteredHistoryEntries(HistoryFilter::All, true, -1);
}

HistoryEntries LoadFilteredHistoryEntries(HistoryFilter filter, bool flagTotals, int maximum)
{
    static const char* const queries[] = {
        "SELECT backup_id,start_date,end_date,result,files,size,type FROM history WHERE result = 0 ORDER BY "
        "start_date DESC",
        "SELECT backup_id,start_date,end_date,result,files,size,type FROM history WHERE result <> 0 ORDER BY "
        "start_date DESC",
        "SELECT backup_id,start_date,end_date,result,files,size,type FROM history ORDER BY start_date DESC",
    };
    HistoryEntries entries;
    try {
        wxSQLite3Database database;
        OpenStateDb(database);
        if (!DatabaseTableExists(database, wxS("history_details")))
            return entries;
        wxSQLite3Statement totals = database.PrepareStatement(
            "SELECT COUNT(*), SUM(patch_size) FROM history_details WHERE backup_id = ?1 AND flags & ?2 = ?2");
        wxSQLite3ResultSet runs = database.ExecuteQuery(queries[int(filter)]);
        while ((maximum < 0 || entries.size() < size_t(maximum)) && runs.NextRow()) {
            std::unique_ptr<HistoryEntry> entry =
                HistoryEntry::FromRow(runs.GetInt64(0).GetValue(), runs.GetInt64(1).GetValue(),
                                      runs.GetInt64(2).GetValue(), runs.GetInt(3), runs.GetInt64(4).GetValue(),
                                      runs.GetInt64(5).GetValue(), runs.GetInt(6));
            HistoryEntry::DetailTotals& entryTotals = entry->GetTotals();
            const FlagTotal notOpened = CountFlag(totals, entry->GetBackupId(), kNotOpened);
            entryTotals.openedFiles = entry->GetFiles() - notOpened.files;
            entryTotals.openedBytes = entry->GetSize() - notOpened.bytes;
            if (!flagTotals) {
                entries.push_back(std::move(entry));
                continue;
            }
            const FlagTotal prepared = CountFlag(totals, entry->GetBackupId(), kPrepared);
            entryTotals.preparedFiles = prepared.files;
            entryTotals.preparedBytes = prepared.bytes;
            const FlagTotal uploaded = CountFlag(totals, entry->GetBackupId(), kUploaded);
            entryTotals.uploadedFiles = uploaded.files;
            entryTotals.uploadedBytes = uploaded.bytes;
            entries.push_back(std::move(entry));
        }
    } catch (const wxSQLite3Exception& error) {
        // A busy file is the service saving a run: the list shows it next time.
        if ((error.GetErrorCode() & 0xff) != SQLITE_BUSY)
            LogError("Failed to load history (%d: %s)", error.GetErrorCode(), error.GetMessage());
    }
    return entries;
}

bool LoadIncompleteStats(std::int64_t backupId, std::int64_t& count, std::int64_t& size)
{
    count = 0;
    size = 0;
    try {
        wxSQLite3Database database;
        OpenStateDb(database);
        wxSQLite3Statement incomplete = database.PrepareStatement(
            "SELECT COUNT(*), SUM(patch_size) FROM history_details WHERE backup_id = ?1 AND flags & ?2 = 0");
        incomplete.Bind(1, wxLongLong(backupId));
        incomplete.Bind(2, kCompleted);
        wxSQLite3ResultSet rows = incomplete.ExecuteQuery();
        if (rows.NextRow()) {
            count = rows.IsNull(0) ? 0 : rows.GetInt64(0).GetValue();
            size = rows.IsNull(1) ? 0 : rows.GetInt64(1).GetValue();
        }
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to load incomplete stats (%d: %s)", error.GetErrorCode(), error.GetMessage());
        count = 0;
        size = 0;
        return false;
    }
}

bool ClearHistory()
{
    try {
        wxSQLite3Database database;
        OpenStateDb(database);
        DatabaseTransaction transaction(database);
        database.ExecuteUpdate("DELETE FROM history");
        database.ExecuteUpdate("DELETE FROM history_details");
        database.ExecuteUpdate("DELETE FROM history_files");
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to clear history (%d: %s)", error.GetErrorCode(), error.GetMessage());
        return false;
    }
}
