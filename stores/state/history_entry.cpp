/*
 * Writes one backup run and its file details to the state database in a single transaction. Save
 * first drops runs past the retention period and the rows only they used, then inserts the run,
 * whose row id ties the details to it, and reuses the row of a file name already stored. The SQL
 * function and collation registered here work on UTF-8 text and give queries the place of a name's
 * last backslash and an order that ignores case.
 */
#include "stores/state/history_entry.h"

#include "runtime/log/log.h"
#include "runtime/text/name_key.h"
#include "stores/database/database_transaction.h"
#include "stores/state/state_database.h"

#include <sqlite3.h>

#include <cwctype>
#include <map>

namespace {

constexpr int kHistoryRetentionWeeks = 2;

// The code point at text (advanced past it); a byte that starts no valid
// sequence stands for itself.
char32_t NextCodePoint(const unsigned char*& text, const unsigned char* end)
{
    const unsigned char lead = *text++;
    // The lead byte tells how many bytes follow: 0xC3 has one, 0xE2 two, 0xF0 three. ASCII and
    // stray continuation bytes (0x80 to 0xBF) get 0 and are returned as they are, as is a lead
    // whose sequence would run past the end.
    const int following = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (following == 0 || end - text < following)
        return lead;
    // The mask keeps the lead's payload bits. For 0xC3 0xA9 it is 0x1F, leaving 3; the loop then
    // makes 3 * 64 + 0x29 = 0xE9.
    char32_t point = lead & (0x3F >> following);
    for (int index = 0; index < following; ++index) {
        // text still points just behind the lead here, so the bytes after a broken sequence are
        // read again as characters of their own.
        if ((text[index] & 0xC0) != 0x80)
            return lead;
        point = (point << 6) | (text[index] & 0x3F);
    }
    text += following;
    return point;
}

// As wxString::CmpNoCase compares: code point by code point, each folded
// to lower case, a prefix first.
int CompareNamesIgnoringCase(void*, int length1, const void* text1, int length2, const void* text2)
{
    // SQLite gives the lengths in bytes and does not promise a closing zero, so the end pointers
    // bound every read.
    auto* first = static_cast<const unsigned char*>(text1);
    auto* second = static_cast<const unsigned char*>(text2);
    const unsigned char* firstEnd = first + length1;
    const unsigned char* secondEnd = second + length2;
    while (first < firstEnd && second < secondEnd) {
        // Equal characters of one byte need no folding.
        if (*first == *second && *first < 0x80) {
            ++first;
            ++second;
            continue;
        }
        const std::wint_t one = std::towlower(std::wint_t(NextCodePoint(first, firstEnd)));
        const std::wint_t other = std::towlower(std::wint_t(NextCodePoint(second, secondEnd)));
        if (one != other)
            return one < other ? -1 : 1;
    }
    // All compared characters were equal, so the text with something left sorts last: "ab" against
    // "abc" gives -1.
    return first < firstEnd ? 1 : second < secondEnd ? -1 : 0;
}

// Positions count characters, as SQLite's substr does on text.
void FindLastSlash(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const auto* text = sqlite3_value_text(arguments[0]);
    // Counts from 1, and stays 0 for NULL or a text without a backslash. "C:\a\b" gives 5, so the
    // first 5 characters are the folder with its backslash. Continuation bytes do not advance the
    // count.
    int position = 0;
    for (int character = 0; text && *text; ++text) {
        if ((*text & 0xC0) != 0x80)
            ++character;
        if (*text == '\\')
            position = character;
    }
    sqlite3_result_int(context, position);
}

} // namespace

// Functions and collations belong to a connection, not to the database file, so each connection
// whose SQL names them needs this call first. The || stops at the first failure, so the code and
// message thrown are that call's.
void HistoryEntry::DetailsDatabase::RegisterNameOrder()
{
    auto* handle = static_cast<sqlite3*>(GetDatabaseHandle());
    if (sqlite3_create_function_v2(handle, "FindLastSlash", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   FindLastSlash, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_collation_v2(handle, "LOCALE", SQLITE_UTF8, nullptr, CompareNamesIgnoringCase, nullptr) !=
            SQLITE_OK)
        throw wxSQLite3Exception(sqlite3_errcode(handle), wxString::FromUTF8(sqlite3_errmsg(handle)));
}

HistoryEntry::HistoryEntry() : start(wxDateTime::Now()), end(start) {}

// Returns false, after logging, when SQLite reports an error; exceptions of other types pass
// through to the caller.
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
        // Compared in whole seconds and strictly: a run that started exactly at the cut-off stays.
        deleteOldRuns.Bind(1, wxLongLong(cutOff.GetTicks()));
        deleteOldRuns.ExecuteUpdate();
        // The order matters: details go once their run is gone, and only then can a file name be
        // seen to have no details left. The other way round, names used only by the dropped runs
        // would stay behind.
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
        // Read before the inserts below, each of which replaces the connection's last row id.
        const std::int64_t newBackupId = connection.GetLastRowId().GetValue();

        // Only the run's own names are kept: the table holds two weeks of
        // runs, and a copy of it would weigh as much again as the details.
        std::map<wxString, std::int64_t> fileIds;
        // Read after the clean-up, so an id found here still has its row; one taken earlier could
        // belong to a name just deleted.
        wxSQLite3ResultSet knownFiles = selectFiles.ExecuteQuery();
        while (knownFiles.NextRow())
            if (wxString name = knownFiles.GetString(0); details.contains(name))
                fileIds[std::move(name)] = knownFiles.GetInt64(1).GetValue();
        // Ends the read of history_files before the loop inserts into the same table.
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
                // Must follow the file's insert directly: after insertDetail has run, the last row
                // id is that of a detail.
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
        // Set only after the commit, so a failed save leaves the entry with the id it had before.
        backupId = newBackupId;
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to save history (%d: %s)", error.GetErrorCode(), error.GetMessage());
        return false;
    }
}
