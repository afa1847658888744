// One backup run of the history in state.dat: the backup engine makes an
// entry when a run begins, fills its counters and per-file details, and
// saves it at the end; saving also drops runs older than two weeks. The
// desktop programs list the history through the same class
// (client/history): an entry made from a history row carries the totals of
// its details and reads the details a page of rows at a time, in an order
// chosen from the fixed detail columns, on a connection with the SQL
// function FindLastSlash and the collation LOCALE. That connection is
// opened by the first read of details and held until CloseDetails, so that
// a list of thousands of runs holds no descriptor for them.
//
// Thread-safety: an entry belongs to the run that builds it, one thread at
// a time. Save writes on a connection of its own in one transaction, so
// readers elsewhere see the history either before or after it.
#pragma once

#include "stores/state/history_details.h"
#include "stores/state/history_file_detail.h"

#include <wx/datetime.h>
#include <wx/string.h>
#include <wx/wxsqlite3.h>

#include <cstdint>
#include <memory>
#include <vector>

// The columns by which the files of a run can be ordered (those of the
// history panel's detail list). Each stands for an expression fixed in the
// code: no caller's text ever reaches the query.
enum class HistoryDetailColumn {
    FileName,    // the part after the last backslash
    Path,        // the whole path
    PatchSize,
    PrepareTime,
    SendTime,
    Rate,        // file size per millisecond of upload
    Flags,
};

struct HistoryDetailSortKey {
    HistoryDetailColumn column;
    bool ascending = true;
};

// The detail query of one run ("?" for its backup id) in the order of the
// keys, each compared with COLLATE LOCALE.
wxString MakeHistoryDetailQuery(const std::vector<HistoryDetailSortKey>& keys);

class HistoryEntry {
public:
    // A new run: backup id 0, start and end now, counters 0, no details.
    HistoryEntry();
    HistoryEntry(const HistoryEntry&) = delete;
    HistoryEntry& operator=(const HistoryEntry&) = delete;

    // A saved run read back from its history row (dates in seconds since
    // 1970), totals 0.
    static std::unique_ptr<HistoryEntry> FromRow(std::int64_t backupId, std::int64_t startDate, std::int64_t endDate,
                                                 std::int32_t result, std::int64_t files, std::int64_t size,
                                                 std::int32_t type);

    // Totals of a saved run's details, for the history readers; 0 in the
    // service.
    struct DetailTotals {
        // Rows flagged prepared (0x1), with their patch sizes summed.
        std::int64_t preparedFiles = 0;
        std::int64_t preparedBytes = 0;
        // Rows flagged uploaded (0x2).
        std::int64_t uploadedFiles = 0;
        std::int64_t uploadedBytes = 0;
        // The run's files and size less the rows flagged not opened (0x200).
        std::int64_t openedFiles = 0;
        std::int64_t openedBytes = 0;
    };
    DetailTotals& GetTotals() { return totals; }
    const DetailTotals& GetTotals() const { return totals; }

    // The number of detail rows of the run; 0 when state.dat cannot be
    // opened or on a database error (logged).
    int GetDetailCount();
    // The detail rows of the run from the first-th (from 0) on in the order
    // of the keys, at most count of them, in rows (emptied first), read with
    // one query; false when state.dat cannot be opened or on a database
    // error (logged). The statement is prepared again only when the order
    // changed.
    bool GetDetailRows(const std::vector<HistoryDetailSortKey>& keys, int first, int count,
                       std::vector<HistoryDetailRow>& rows);
    // The index-th detail row alone; false also when the run has no such row.
    bool GetDetailRow(const std::vector<HistoryDetailSortKey>& keys, int index, HistoryDetailRow& detail);
    // Closes the connection the detail reads opened; the next read opens
    // it again.
    void CloseDetails();

    // Writes the run, its details and their file names, after dropping runs
    // older than two weeks, all in one transaction. The backup id becomes
    // the new row's id. False (logged) when anything failed; the history
    // is then as it was.
    [[nodiscard]] bool Save();

    std::int64_t GetBackupId() const { return backupId; }
    const wxDateTime& GetStart() const { return start; }
    void SetStart(const wxDateTime& time) { start = time; }
    const wxDateTime& GetEnd() const { return end; }
    void SetEnd(const wxDateTime& time) { end = time; }
    std::int32_t GetResult() const { return result; }
    void SetResult(std::int32_t value) { result = value; }
    std::int64_t GetFiles() const { return files; }
    void SetFiles(std::int64_t value) { files = value; }
    std::int64_t GetSize() const { return size; }
    void SetSize(std::int64_t value) { size = value; }
    std::int32_t GetType() const { return type; }
    void SetType(std::int32_t value) { type = value; }

    HistoryDetails& GetFileDetails() { return details; }

    // The connection of the detail reads, opened when it is not; closed
    // after a failure to open (logged).
    wxSQLite3Database& GetDatabase();

private:
    std::int64_t backupId = 0;
    wxDateTime start;
    wxDateTime end;
    std::int32_t result = 0;
    std::int64_t files = 0;
    std::int64_t size = 0;
    std::int32_t type = 0;
    HistoryDetails details;
    DetailTotals totals;

    // A connection with the readers' SQL function and collation:
    // FindLastSlash(text), the 1-based position (in characters) of the
    // text's last backslash, 0 when it has none or is NULL; and LOCALE,
    // file names in the user's order with case ignored. Both work on
    // SQLite's UTF-8 directly: the wrapper's own would make two strings of
    // each comparison, and sorting 100,000 names makes millions.
    class DetailsDatabase : public wxSQLite3Database {
    public:
        // Throws wxSQLite3Exception.
        void RegisterNameOrder();
    };
    DetailsDatabase database;
    // The readers' detail statement and the text it was prepared from;
    // declared after the connection, so that it is finalised first.
    wxSQLite3Statement detailStatement;
    wxString detailQuery;
};
