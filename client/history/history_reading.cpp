/*
 * Reads and clears the backup runs and their per-file details in the state database. The runs
 * query joins each run with the grouped totals of its details, newest first, and the loader reads
 * its thirteen columns by position, so the SELECT list and the indexes must change together. The
 * loaders and ClearHistory each open the database for themselves and catch its exceptions, so
 * callers see a shorter list, zeros or false instead.
 */
#include "client/history/history_reading.h"

#include "runtime/log/log.h"
#include "stores/database/database_transaction.h"
#include "stores/state/state_database.h"

#include <sqlite3.h>

namespace {

// Every run with the totals of its details in one query: a run's flags
// counted separately would cost three queries per run. Flags: 0x1
// prepared, 0x2 uploaded, 0x200 not opened.
#define RUNS_WITH_TOTALS(filter)                                                                                      \
    "SELECT history.backup_id,start_date,end_date,result,files,size,type,"                                           \
    "prepared_files,prepared_bytes,uploaded_files,uploaded_bytes,unopened_files,unopened_bytes FROM history "         \
    "LEFT JOIN (SELECT backup_id,"                                                                                    \
    "SUM(flags & 1 = 1) AS prepared_files,SUM(CASE WHEN flags & 1 = 1 THEN patch_size END) AS prepared_bytes,"       \
    "SUM(flags & 2 = 2) AS uploaded_files,SUM(CASE WHEN flags & 2 = 2 THEN patch_size END) AS uploaded_bytes,"       \
    "SUM(flags & 512 = 512) AS unopened_files,SUM(CASE WHEN flags & 512 = 512 THEN patch_size END) AS unopened_bytes " \
    "FROM history_details GROUP BY backup_id) AS totals ON totals.backup_id=history.backup_id " filter               \
    "ORDER BY start_date DESC"

// By HistoryFilter.
const char* const kRunsWithTotals[] = {
    RUNS_WITH_TOTALS("WHERE result = 0 "),
    RUNS_WITH_TOTALS("WHERE result <> 0 "),
    RUNS_WITH_TOTALS(""),
};
#undef RUNS_WITH_TOTALS

// A file with any of these flags (uploaded 0x2 among them) was finished.
constexpr int kCompleted = 0x422;

} // namespace

// The unfiltered query text; it stays valid for the life of the program.
const char* GetHistoryRunsQuery()
{
    return kRunsWithTotals[int(HistoryFilter::All)];
}

HistoryEntries LoadHistoryEntries()
{
    return LoadFilteredHistoryEntries(HistoryFilter::All, true, -1);
}

// A negative maximum means no limit, and 0 gives an empty list. When an error comes in the middle,
// the entries read so far are returned, so an empty or short list does not prove that there are no
// more runs.
HistoryEntries LoadFilteredHistoryEntries(HistoryFilter filter, bool flagTotals, int maximum)
{
    HistoryEntries entries;
    try {
        wxSQLite3Database database;
        OpenStateDb(database);
        // The query names history_details and would fail without it, so a database that has no
        // such table yet gives an empty list and no logged error.
        if (!DatabaseTableExists(database, wxS("history_details")))
            return entries;
        // The filter's value is the index into kRunsWithTotals, so the order of HistoryFilter must
        // match that array: result 0, other results, all.
        wxSQLite3ResultSet runs = database.ExecuteQuery(kRunsWithTotals[int(filter)]);
        // A run without details has NULL totals, which read as 0.
        const auto column = [&runs](int index) { return runs.GetInt64(index).GetValue(); };
        // The limit is tested first, so no row is fetched beyond it.
        while ((maximum < 0 || entries.size() < size_t(maximum)) && runs.NextRow()) {
            std::unique_ptr<HistoryEntry> entry = HistoryEntry::FromRow(
                column(0), column(1), column(2), runs.GetInt(3), column(4), column(5), runs.GetInt(6));
            HistoryEntry::DetailTotals& totals = entry->GetTotals();
            if (flagTotals) {
                totals.preparedFiles = column(7);
                totals.preparedBytes = column(8);
                totals.uploadedFiles = column(9);
                totals.uploadedBytes = column(10);
            }
            // The query counts files that were not opened, so the opened ones are the rest: 10
            // files with 2 unopened give 8. These two are filled even when flagTotals is false.
            totals.openedFiles = entry->GetFiles() - column(11);
            totals.openedBytes = entry->GetSize() - column(12);
            entries.push_back(std::move(entry));
        }
    } catch (const wxSQLite3Exception& error) {
        // A busy file is the service saving a run: the list shows it next time.
        if ((error.GetErrorCode() & 0xff) != SQLITE_BUSY)
            LogError("Failed to load history (%d: %s)", error.GetErrorCode(), error.GetMessage());
    }
    return entries;
}

// Counts the details of one run that have none of the kCompleted bits, and adds up their patch
// sizes. Flags of 1, prepared only, count as incomplete; flags of 3 share bit 0x2 with the mask
// and do not. Both outputs are 0 on failure, so the return value alone tells an error from a run
// with nothing incomplete.
bool LoadIncompleteStats(std::int64_t backupId, std::int64_t& count, std::int64_t& size)
{
    count = 0;
    size = 0;
    try {
        wxSQLite3Database database;
        OpenStateDb(database);
        // In SQLite & binds tighter than =, unlike in C, so this tests (flags & ?2) = 0 without
        // parentheses.
        wxSQLite3Statement incomplete = database.PrepareStatement(
            "SELECT COUNT(*), SUM(patch_size) FROM history_details WHERE backup_id = ?1 AND flags & ?2 = 0");
        incomplete.Bind(1, wxLongLong(backupId));
        incomplete.Bind(2, kCompleted);
        wxSQLite3ResultSet rows = incomplete.ExecuteQuery();
        if (rows.NextRow()) {
            count = rows.IsNull(0) ? 0 : rows.GetInt64(0).GetValue();
            // SUM over no rows is NULL, while COUNT is 0.
            size = rows.IsNull(1) ? 0 : rows.GetInt64(1).GetValue();
        }
        return true;
    } catch (const wxSQLite3Exception& error) {
        // A busy database is logged and reported here like other errors, unlike in the list.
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
        // The three deletes become final together at Commit, which an exception in one of them
        // skips; runs and details are thus not cleared apart from each other.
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
