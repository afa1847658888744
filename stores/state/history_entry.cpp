#include "stores/state/history_entry.h"

#include "runtime/log/log.h"
#include "runtime/text/name_key.h"
#include "stores/database/database_transaction.h"
#include "stores/state/state_database.h"

#include <map>

namespace {

constexpr int kHistoryRetentionWeeks = 2;

} // namespace

void HistoryEntry::wxSQLite3FindLastSlashFunction::Execute(wxSQLite3FunctionContext& context)
{
    if (context.IsNull(0)) {
        context.SetResult(0);
        return;
    }
    // Positions count characters, as SQLite's substr does on text.
    const size_t position = context.GetString(0).find_last_of(L'\\');
    context.SetResult(position == wxString::npos ? 0 : static_cast<int>(position) + 1);
}

int HistoryEntry::wxSQLite3LocaleCollation::Compare(const wxString& text1, const wxString& text2)
{
    return text1.CmpNoCase(text2);
}

HistoryEntry::HistoryEntry() : start(wxDateTime::Now()), end(start) {}

bool HistoryEntry::Save()
{
    try {
        wxSQLite3Database connection;
        OpenStateDb(connection);
        DatabaseTransaction transaction(connection);

        wxSQLite3Statement deleteOldRuns = connection.PrepareStatement("DELETE FROM history WHERE start_date<?");
        wxSQLite3Statement insertRun = connection.PrepareStatement(
            "INSERT INTO history(start_date,end_date,result,files,size,type) VALUES(?,?,?,?,?,?)");
        wxSQLite3Statement insertDetail = connection.PrepareStatement(
            "INSERT INTO history_details(backup_id,file_id,flags,patch_size,file_size,prepare_time,send_time,mtime) "
            "VALUES(?,?,?,?,?,?,?,?)");
        wxSQLite3Statement insertFile = connection.PrepareStatement("INSERT INTO history_files(filename) VALUES (?)");
        wxSQLite3Statement selectFiles = connection.PrepareStatement("SELECT filename, file_id FROM history_files");

        // The same clock time 14 days earlier, across a change of daylight saving time too.
        const wxDateTime cutOff = wxDateTime::Now() - wxDateSpan::Weeks(kHistoryRetentionWeeks);
        deleteOldRuns.Bind(1, wxLongLong(cutOff.GetTicks()));
        deleteOldRuns.ExecuteUpdate();
        connection.ExecuteUpdate("DELETE FROM history_details WHERE NOT EXISTS "
                                 "(SELECT NULL FROM history WHERE history_details.backup_id=history.backup_id)");
        connection.ExecuteUpdate("DELETE FROM history_files WHERE NOT EXISTS "
                                 "(SELECT NULL FROM history_details WHERE history_files.file_id=history_details.file_id)");

        insertRun.Bind(1, wxLongLong(start.GetTicks()));
        insertRun.Bind(2, wxLongLong(end.GetTicks()));
        insertRun.Bind(3, result);
        insertRun.Bind(4, wxLongLong(files));
        insertRun.Bind(5, wxLongLong(size));
        insertRun.Bind(6, type);
        insertRun.ExecuteUpdate();
        const std::int64_t newBackupId = connection.GetLastRowId().GetValue();

        // Only the run's own names are kept: the table holds two weeks of
        // runs, and a copy of it would weigh as much again as the details.
        std::map<wxString, std::int64_t> fileIds;
        wxSQLite3ResultSet knownFiles = selectFiles.ExecuteQuery();
        while (knownFiles.NextRow())
            if (wxString name = knownFiles.GetString(0); details.contains(name))
                fileIds[std::move(name)] = knownFiles.GetInt64(1).GetValue();
        knownFiles.Finalize();

        // A new name's row and its detail go in turn: each table numbers its
        // rows in the order of the details all the same.
        for (const HistoryDetails::Entry* entry : details.InNameOrder()) {
            const wxString name = NameOfKey(entry->key);
            const HistoryFileDetail& detail = entry->detail;
            std::int64_t fileId = 0;
            if (const auto known = fileIds.find(name); known != fileIds.end()) {
                fileId = known->second;
            } else {
                insertFile.Bind(1, name);
                insertFile.ExecuteUpdate();
                insertFile.Reset();
                fileId = connection.GetLastRowId().GetValue();
            }
            insertDetail.Bind(1, wxLongLong(newBackupId));
            insertDetail.Bind(2, wxLongLong(fileId));
            insertDetail.Bind(3, detail.flags);
            insertDetail.Bind(4, wxLongLong(detail.patchSize));
            insertDetail.Bind(5, wxLongLong(detail.fileSize));
            insertDetail.Bind(6, wxLongLong(detail.prepareTime));
            insertDetail.Bind(7, wxLongLong(detail.sendTime));
            insertDetail.Bind(8, wxLongLong(detail.mtime));
            insertDetail.ExecuteUpdate();
            insertDetail.Reset();
        }

        transaction.Commit();
        backupId = newBackupId;
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to save history (%d: %s)", error.GetErrorCode(), error.GetMessage());
        return false;
    }
}
