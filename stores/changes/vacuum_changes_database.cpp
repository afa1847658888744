/*
 * Measures how much of the change journal's file is free and rebuilds the file when that is too
 * much. The lock is taken before the file is opened and outlives the database object, so it is
 * released only after the file is closed.
 */
#include "stores/changes/vacuum_changes_database.h"

#include "runtime/log/log.h"
#include "stores/changes/changes_database_lock.h"
#include "stores/changes/filter_log_schema.h"
#include "stores/database/sqlite_extensions.h"

#include <wx/wxsqlite3.h>

namespace {

constexpr std::int64_t kMaxFreeBytes = 5 * 1024 * 1024;
constexpr std::int64_t kMaxFreePercent = 25;

} // namespace

bool IsVacuumDue(std::int64_t pageSize, std::int64_t freePages, std::int64_t pages)
{
    if (pages <= 0)
        return false;
    // Both limits are exclusive: 25 free pages of 100 are not enough but 26 are, and with
    // 4096-byte pages 1280 free ones make exactly 5 MiB, so it takes 1281.
    return freePages * 100 / pages > kMaxFreePercent || pageSize * freePages > kMaxFreeBytes;
}

void VacuumChangesDatabase(int busyTimeoutMs)
{
    ChangesDatabaseLock lock;
    try {
        wxSQLite3Database database;
        OpenChangesDatabase(database, busyTimeoutMs);
        std::int64_t pageSize = 1024;
        {
            // The inner block ends this query before VACUUM, which SQLite refuses while another
            // statement is active.
            wxSQLite3ResultSet rows = database.ExecuteQuery("PRAGMA page_size");
            if (rows.NextRow())
                pageSize = rows.GetInt64(0).GetValue();
        }
        // VACUUM is atomic on its own and cannot run inside a transaction.
        if (IsVacuumDue(pageSize, CountFreePages(database), CountPages(database)))
            database.ExecuteUpdate("VACUUM");
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to vacuum changes database (%d: %s)", error.GetErrorCode(), error.GetMessage());
    }
}
