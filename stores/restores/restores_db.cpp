/*
 * Keeps file restore requests in a SQLite database and follows each one from its insertion to its
 * result. The constructor opens the database and prepares the statements; the public operations
 * test that it is open, then rebind and run them. A request goes in as one header row and a row
 * for each file. Taking it reads those rows in row order and condenses them into a digest of the
 * whole and one for each range of rows; a range read later is handed out only if its rows still
 * give its digest. Files get their restore time as work proceeds, and the header's end time closes
 * the request.
 */
#include "stores/restores/restores_db.h"

#include "runtime/log/log.h"
#include "runtime/settings/user_info.h"
#include "runtime/threads/time_utils.h"
#include "stores/database/database_transaction.h"
#include "stores/state/state_database.h"

#include <limits>
#include <memory>

namespace {

// Seconds since 1970, kept 64-bit so that times after 2038 survive.
wxLongLong Now()
{
    // The division drops the milliseconds: 1700000000999 becomes 1700000000.
    return wxLongLong(GetCurrentTimeMs() / 1000);
}

// The next row of a single-row query, the statement then reset so that it
// holds no read lock. Throws wxSQLite3Exception.
template <typename ReadRow>
bool ReadFirstRow(wxSQLite3Statement& statement, ReadRow readRow)
{
    bool found = false;
    {
        // The block ends the result set before the statement is reset, so no cursor is still open
        // on it at that point.
        wxSQLite3ResultSet rows = statement.ExecuteQuery();
        if (rows.NextRow()) {
            // readRow runs while the cursor stands on the row, so it must copy out what it needs.
            // With no row it is not called, and the caller's initial values stay.
            readRow(rows);
            found = true;
        }
    }
    // An exception above skips this reset. The callers therefore also reset the statement before
    // they bind, which makes it usable again.
    statement.Reset();
    return found;
}

} // namespace

// A wxSQLite3Exception does not leave the constructor. It is logged and the object is left closed,
// so a caller learns of the failure from IsOpen or from the first operation that fails.
RestoresDb::RestoresDb(int busyTimeoutMs)
{
    try {
        OpenStateDb(database, busyTimeoutMs);
        // The columns not named here take the schema's defaults. The end time must start out null,
        // since a null end time is what marks a request as open in the queries below.
        insertRestore = database.PrepareStatement(
            "INSERT INTO restores(request_time, machine_id, machine_alias, encryption_key, internal, requester) "
            "VALUES (?,?,?,?,?,?)");
        insertRestoreFile = database.PrepareStatement(
            "INSERT INTO restore_files(restore_id, manifest_path, file_size, timestamp, ctime, attributes, target_path, "
            "overwrite) VALUES(?,?,?,?,?,?,?,?)");
        selectOpenRestoreIds =
            database.PrepareStatement("SELECT restore_id FROM restores WHERE end_time IS NULL ORDER BY restore_id");
        selectRestoreMachine = database.PrepareStatement(
            "SELECT machine_id, encryption_key, requester, internal, start_time FROM restores "
            "WHERE restore_id = ? AND end_time IS NULL");
        // The lower bound is exclusive and the upper one inclusive, so the last row id of one
        // range serves as the start of the next: ranges ending at 512 and 700 give rows up to 512,
        // then 513 to 700. ReadFiles reads the columns by position, so their order matters.
        selectRestoreFiles = database.PrepareStatement(
            "SELECT restore_time, manifest_path, file_size, timestamp, ctime, attributes, target_path, overwrite, rowid "
            "FROM restore_files WHERE restore_id = ? AND rowid > ? AND rowid <= ? ORDER BY rowid");
        updateStartTime = database.PrepareStatement("UPDATE restores SET start_time = ? WHERE restore_id = ?");
        updateRestoreFile = database.PrepareStatement("UPDATE restore_files SET restore_time = ? WHERE rowid = ?");
        updateEndTime =
            database.PrepareStatement("UPDATE restores SET end_time = ?, result = ?, kept = ? WHERE restore_id = ?");
        selectRestoreStatus = database.PrepareStatement("SELECT end_time, result FROM restores WHERE restore_id = ?");
        selectUndoneFiles = database.PrepareStatement(
            "SELECT manifest_path FROM restore_files WHERE restore_id = ? AND restore_time IS NULL ORDER BY rowid");
        // "IS NULL": a comparison "= NULL" is never true in SQL.
        selectOpenRestores = database.PrepareStatement(
            "SELECT r.restore_id FROM restores r, restore_files rf WHERE r.restore_id=rf.restore_id AND "
            "(r.result IS NULL or r.result=-1) AND r.end_time IS NULL AND r.internal=1 AND r.requester=? AND "
            "manifest_path=? AND timestamp=? AND machine_id=? AND file_size=? AND target_path=? AND overwrite=? AND "
            "(SELECT count(*) FROM restore_files other WHERE other.restore_id=r.restore_id)=1 "
            "ORDER by r.request_time");
        // Shared by the two outcome queries so that ReadOutcome can read either by column
        // position. The restore time alone decides the counts: of five files, three with a time
        // give 3 and 2. The text ends in AND, so each user must append a condition.
        const char* outcomeColumns =
            "SELECT r.restore_id, r.result, r.kept, "
            "(SELECT count(*) FROM restore_files f WHERE f.restore_id=r.restore_id AND f.restore_time IS NOT NULL), "
            "(SELECT count(*) FROM restore_files f WHERE f.restore_id=r.restore_id AND f.restore_time IS NULL) "
            "FROM restores r WHERE r.end_time IS NOT NULL AND ";
        // The wxString makes the + a string concatenation; two plain character pointers cannot be
        // added.
        selectRestoreOutcome = database.PrepareStatement(wxString(outcomeColumns) + "r.restore_id = ?");
        // End times are whole seconds, so two requests can share one; the larger id then wins.
        selectLatestRestoreOutcome = database.PrepareStatement(
            wxString(outcomeColumns) + "r.internal = 0 ORDER BY r.end_time DESC, r.restore_id DESC LIMIT 1");
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to open state db for restores: %s", error.GetMessage());
        // SQLite does not fully close a connection that still has prepared statements, so those
        // prepared before the failure are let go first. Assigning an empty statement to one that
        // was not reached changes nothing.
        for (wxSQLite3Statement* statement :
             {&insertRestore, &insertRestoreFile, &selectOpenRestoreIds, &selectRestoreMachine, &selectRestoreFiles,
              &updateStartTime, &updateRestoreFile, &updateEndTime, &selectRestoreStatus, &selectUndoneFiles,
              &selectOpenRestores, &selectRestoreOutcome, &selectLatestRestoreOutcome})
            *statement = wxSQLite3Statement();
        // The open itself may be what failed, and then there is nothing to close.
        if (database.IsOpen())
            database.Close();
    }
}

// The header and its files are inserted in one transaction, so another connection sees the request
// with all its files or not at all, and a failure at the last file leaves no header behind. An
// empty list stores a header without files.
std::int64_t RestoresDb::RequestRestore(const std::vector<RestoreFile>& files, const wxString& machineId,
                                        const wxString& machineAlias, const wxString& encryptionKey, DWORD requester,
                                        bool internal)
{
    if (!database.IsOpen())
        return -1;
    try {
        DatabaseTransaction transaction(database);
        insertRestore.Reset();
        insertRestore.Bind(1, Now());
        insertRestore.Bind(2, machineId.empty() ? GetMachineId() : machineId);
        insertRestore.Bind(3, machineAlias.empty() ? GetCachedComputerName() : machineAlias);
        insertRestore.Bind(4, encryptionKey);
        insertRestore.Bind(5, internal ? 1 : 0);
        // Widened as an unsigned value, so an id with the top bit set stays positive: 0x80000000
        // is stored as 2147483648. That keeps it apart from the -1 that ReadRestore gives for a
        // missing requester.
        insertRestore.Bind(6, wxLongLong(std::int64_t(requester)));
        insertRestore.ExecuteUpdate();
        // Must be read before the first file is inserted, because that insert replaces the last
        // row id with the file row's own.
        const wxLongLong restoreId = database.GetLastRowId();
        for (const RestoreFile& file : files) {
            // SQLite refuses to bind to a statement that has been run and not reset, so each turn
            // of the loop starts with a reset.
            insertRestoreFile.Reset();
            insertRestoreFile.Bind(1, restoreId);
            insertRestoreFile.Bind(2, file.manifestPath);
            insertRestoreFile.Bind(3, wxLongLong(file.fileSize));
            insertRestoreFile.Bind(4, wxLongLong(std::int64_t(file.timestamp)));
            insertRestoreFile.Bind(5, wxLongLong(std::int64_t(file.ctime)));
            insertRestoreFile.Bind(6, wxLongLong(std::int64_t(file.attributes)));
            insertRestoreFile.Bind(7, file.targetPath);
            insertRestoreFile.Bind(8, file.overwrite ? 1 : 0);
            insertRestoreFile.ExecuteUpdate();
        }
        transaction.Commit();
        return restoreId.GetValue();
    } catch (const wxSQLite3Exception& error) {
        LogError("Error requesting restore: %s", error.GetMessage());
        return -1;
    }
}

bool RestoresDb::GetOpenRestores(std::vector<std::int64_t>& restoreIds)
{
    restoreIds.clear();
    if (!database.IsOpen())
        return false;
    try {
        // An exception in an earlier call may have left the statement in the middle of its rows;
        // the reset starts it afresh.
        selectOpenRestoreIds.Reset();
        {
            wxSQLite3ResultSet rows = selectOpenRestoreIds.ExecuteQuery();
            while (rows.NextRow())
                restoreIds.push_back(rows.GetInt64(0).GetValue());
        }
        selectOpenRestoreIds.Reset();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("ErrorA  retrieving restore information: %s", error.GetMessage());
        // Ids read before the error are dropped, so a false return does not come with part of the
        // list.
        restoreIds.clear();
        return false;
    }
}

// ReadRestore and ReadRestoreRange both get their rows here, so their digests are fed files built
// the same way and in the same order. A change to the order or the conversions affects both.
// onFile is called while the query is still open, and the file is handed over for it to keep or
// move.
template <typename OnFile>
void RestoresDb::ReadFiles(std::int64_t restoreId, std::int64_t afterRowId, std::int64_t lastRowId, OnFile onFile)
{
    selectRestoreFiles.Reset();
    selectRestoreFiles.Bind(1, wxLongLong(restoreId));
    selectRestoreFiles.Bind(2, wxLongLong(afterRowId));
    selectRestoreFiles.Bind(3, wxLongLong(lastRowId));
    {
        wxSQLite3ResultSet rows = selectRestoreFiles.ExecuteQuery();
        while (rows.NextRow()) {
            // The arguments follow the constructor's order, not the query's, hence the mixed
            // column numbers. The 32-bit values are read as 64-bit and then narrowed, so that one
            // above 2147483647 is not read as a signed int.
            RestoreFile file(rows.GetString(1), rows.GetString(6), rows.GetInt64(2).GetValue(), rows.GetInt(7) != 0,
                             static_cast<std::uint32_t>(rows.GetInt64(4).GetValue()),
                             static_cast<std::uint32_t>(rows.GetInt64(3).GetValue()),
                             static_cast<std::uint32_t>(rows.GetInt64(5).GetValue()), rows.GetInt64(8).GetValue());
            // A null restore time means the file is still to be fetched; it must be told apart
            // from a stored time of 0.
            if (!rows.IsNull(0)) {
                file.done = true;
                file.restoreTime = rows.GetInt64(0).GetValue();
            }
            onFile(std::move(file));
        }
    }
    selectRestoreFiles.Reset();
}

// Builds all the digests in a single pass, so no file list has to be kept. The header and the rows
// are separate queries; it is the caller's transaction that makes them show one state of the
// request.
bool RestoresDb::ReadRestore(std::int64_t restoreId, TakenRestore& taken)
{
    taken = TakenRestore();
    selectRestoreMachine.Reset();
    selectRestoreMachine.Bind(1, wxLongLong(restoreId));
    if (!ReadFirstRow(selectRestoreMachine, [&](wxSQLite3ResultSet& row) {
            taken.machineId = row.GetString(0);
            taken.encryptionKey = row.GetString(1);
            // A null would otherwise read as 0, which could not be told from a stored requester of
            // 0.
            taken.requester = row.IsNull(2) ? -1 : row.GetInt64(2).GetValue();
            taken.internal = row.GetInt(3) != 0;
            // StartRestore writes the start time only after this read, so a value found here comes
            // from an earlier taking.
            taken.resumed = !row.IsNull(4);
        }))
        return false;

    // The whole digest and the range digests start from the same five values. ReadRestoreRange
    // must build its digest from the same ones, or no range would compare equal.
    const auto newDigest = [&] {
        return std::make_unique<RestoreDigest>(restoreId, taken.machineId, taken.encryptionKey, taken.internal,
                                               taken.requester);
    };
    const std::unique_ptr<RestoreDigest> whole = newDigest();
    // Null while no range is under way. A range is begun by its first row rather than by the end
    // of the one before, so an empty request has no ranges and a full last range is not followed
    // by an empty one.
    std::unique_ptr<RestoreDigest> range;
    std::size_t rangeRows = 0;
    std::int64_t lastRowId = 0;
    // Closes the range under way: it is recorded with the id of the row added last, then cleared
    // so that the next row begins a new one.
    const auto endRange = [&] {
        taken.ranges.push_back({lastRowId, range->Finish()});
        range.reset();
        rangeRows = 0;
    };
    ReadFiles(restoreId, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
              [&](RestoreFile file) {
                  // Both digests take the file before its row id is recorded, so a range closed
                  // below covers exactly the rows up to lastRowId.
                  whole->Add(file);
                  if (!range)
                      range = newDigest();
                  range->Add(file);
                  lastRowId = file.rowId;
                  ++taken.fileCount;
                  taken.totalSize += file.fileSize;
                  // With 512 rows to a range, 1024 files give two ranges and 1025 give three, the
                  // last with a single row.
                  if (++rangeRows == kRestoreRangeRows)
                      endRange();
              });
    // The rows left over after the last full range form a shorter one.
    if (range)
        endRange();
    taken.digest = whole->Finish();
    return true;
}

// Reading comes before the start mark, or every request would look resumed. Both share one
// transaction, so the rows digested are those that stood when the mark was set. `taken` may
// already be filled when a later step fails, so a caller must go by the return value.
bool RestoresDb::StartRestore(std::int64_t restoreId, TakenRestore& taken)
{
    if (!database.IsOpen())
        return false;
    try {
        DatabaseTransaction transaction(database);
        if (!ReadRestore(restoreId, taken)) {
            LogError("Unable to retrieve machine id for restore %lld", static_cast<long long>(restoreId));
            return false;
        }
        updateStartTime.Reset();
        updateStartTime.Bind(1, Now());
        updateStartTime.Bind(2, wxLongLong(restoreId));
        updateStartTime.ExecuteUpdate();
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Error retrieving restore information: %s", error.GetMessage());
        return false;
    }
}

// The digest is worked out anew from the rows now between the end of the previous range and the
// end of this one. The ranges adjoin, so a row slipped in between two of them falls into the later
// one and changes its digest. Rows added after the last range lie outside every range and are not
// read. The header values come from `taken`, not from the table.
bool RestoresDb::ReadRestoreRange(std::int64_t restoreId, const TakenRestore& taken, std::size_t range,
                                  std::vector<RestoreFile>& files)
{
    files.clear();
    if (!database.IsOpen() || range >= taken.ranges.size())
        return false;
    try {
        RestoreDigest digest(restoreId, taken.machineId, taken.encryptionKey, taken.internal, taken.requester);
        // The first range has no predecessor, so it starts from the smallest possible id. With
        // ranges ending at 512 and 1024, range 1 starts after 512.
        const std::int64_t afterRowId =
            range == 0 ? std::numeric_limits<std::int64_t>::min() : taken.ranges[range - 1].lastRowId;
        ReadFiles(restoreId, afterRowId, taken.ranges[range].lastRowId, [&](RestoreFile file) {
            // The digest must take the file first, because the next line moves it away.
            digest.Add(file);
            files.push_back(std::move(file));
        });
        if (digest.Finish() == taken.ranges[range].digest)
            return true;
        LogError("Refused the rest of restore request %lld: its files changed after it was taken.",
                 static_cast<long long>(restoreId));
    } catch (const wxSQLite3Exception& error) {
        LogError("Error reading the files of restore %lld: %s", static_cast<long long>(restoreId), error.GetMessage());
    }
    // Reached on a digest mismatch and on a database error alike. The rows gathered so far have
    // not passed the check, so none of them goes back to the caller.
    files.clear();
    return false;
}

// Uses the same reading as StartRestore, so unchanged rows give the same digest in both. The
// transaction writes nothing; it only ties the header and the rows to one state. On failure
// requester is -1 and digest is left as it was.
bool RestoresDb::ReadRestoreDigest(std::int64_t restoreId, std::int64_t& requester, RestoreDigestValue& digest)
{
    requester = -1;
    if (!database.IsOpen())
        return false;
    try {
        TakenRestore taken;
        DatabaseTransaction transaction(database);
        if (!ReadRestore(restoreId, taken))
            return false;
        transaction.Commit();
        requester = taken.requester;
        digest = taken.digest;
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Error reading restore request %lld: %s", static_cast<long long>(restoreId), error.GetMessage());
        return false;
    }
}

// All the files are marked or none: if the third of five has no row, the marks of the first two
// are undone as well. An empty list succeeds without a change.
bool RestoresDb::MarkRestoreFileComplete(const std::vector<RestoreFile>& files)
{
    if (!database.IsOpen())
        return false;
    try {
        DatabaseTransaction transaction(database);
        for (const RestoreFile& file : files) {
            updateRestoreFile.Reset();
            // A file that is not done gets a null, which also clears a time stored earlier, so it
            // counts as not restored again.
            if (file.done)
                updateRestoreFile.Bind(1, wxLongLong(file.restoreTime));
            else
                updateRestoreFile.BindNull(1);
            updateRestoreFile.Bind(2, wxLongLong(file.rowId));
            const int changed = updateRestoreFile.ExecuteUpdate();
            if (changed == 0) {
                LogError("Error marking restore file complete didn't find restore file.");
                return false;
            }
            if (changed > 1) {
                LogError("Marking restore file complete marked multiple files as complete.");
                return false;
            }
        }
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Error marking restore file complete: %s", error.GetMessage());
        return false;
    }
}

// One update sets the end time, the result and the kept count together, so a reader that sees the
// request ended also sees how. The file rows are not looked at: files without a restore time do
// not stop the request from closing, and the outcome queries count them.
bool RestoresDb::MarkRestoreComplete(std::int64_t restoreId, std::int32_t result, std::int64_t kept)
{
    if (!database.IsOpen())
        return false;
    try {
        DatabaseTransaction transaction(database);
        updateEndTime.Reset();
        updateEndTime.Bind(1, Now());
        updateEndTime.Bind(2, int(result));
        updateEndTime.Bind(3, wxLongLong(kept));
        updateEndTime.Bind(4, wxLongLong(restoreId));
        const int changed = updateEndTime.ExecuteUpdate();
        if (changed == 0) {
            LogError("Error marking restore complete didn't find restore.");
            return false;
        }
        if (changed > 1) {
            LogError("Marking restore complete marked multiple restores as complete.");
            return false;
        }
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Error marking restore complete: %s", error.GetMessage());
        return false;
    }
}

// A false return has several meanings that `result` helps to tell apart. An open request gives
// false with its stored result, -1 by default; an id without a row gives false with -3. An ended
// request with result 0 gives true and 0.
bool RestoresDb::GetRestoreStatus(std::int64_t restoreId, std::int32_t& result)
{
    result = -3;
    if (!database.IsOpen())
        return false;
    try {
        selectRestoreStatus.Reset();
        selectRestoreStatus.Bind(1, wxLongLong(restoreId));
        bool finished = false;
        ReadFirstRow(selectRestoreStatus, [&](wxSQLite3ResultSet& row) {
            finished = !row.IsNull(0);
            result = row.GetInt(1);
        });
        return finished;
    } catch (const wxSQLite3Exception& error) {
        LogError("Error checking restore status: %s", error.GetMessage());
        return false;
    }
}

// An id without rows gives true and an empty list, so an empty list does not show that the request
// exists.
bool RestoresDb::GetUndoneFiles(std::int64_t restoreId, std::vector<wxString>& paths)
{
    paths.clear();
    if (!database.IsOpen())
        return false;
    try {
        selectUndoneFiles.Reset();
        selectUndoneFiles.Bind(1, wxLongLong(restoreId));
        wxSQLite3ResultSet rows = selectUndoneFiles.ExecuteQuery();
        while (rows.NextRow())
            paths.push_back(rows.GetString(0));
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Error reading the files of restore %lld: %s", static_cast<long long>(restoreId), error.GetMessage());
        paths.clear();
        return false;
    }
}

// The statement compares every requested property and also counts the request's rows, so a larger
// request that merely contains this file does not match. Its rows come oldest first and only the
// first is read.
std::int64_t RestoresDb::FindOpenRestore(const RestoreFile& file, const wxString& machineId, DWORD requester)
{
    if (!database.IsOpen())
        return -1;
    try {
        selectOpenRestores.Reset();
        selectOpenRestores.Bind(1, wxLongLong(std::int64_t(requester)));
        selectOpenRestores.Bind(2, file.manifestPath);
        selectOpenRestores.Bind(3, wxLongLong(std::int64_t(file.timestamp)));
        selectOpenRestores.Bind(4, machineId.empty() ? GetMachineId() : machineId);
        selectOpenRestores.Bind(5, wxLongLong(file.fileSize));
        selectOpenRestores.Bind(6, file.targetPath);
        selectOpenRestores.Bind(7, file.overwrite ? 1 : 0);
        std::int64_t restoreId = -1;
        ReadFirstRow(selectOpenRestores, [&](wxSQLite3ResultSet& row) { restoreId = row.GetInt64(0).GetValue(); });
        return restoreId;
    } catch (const wxSQLite3Exception& error) {
        LogError("Error finding an open restore: %s", error.GetMessage());
        return -1;
    }
}

namespace {

// Throws wxSQLite3Exception.
bool ReadOutcome(wxSQLite3Statement& statement, RestoreOutcome& outcome)
{
    // The positions follow outcomeColumns. Without a row the outcome keeps what the caller put in
    // it and the return is false.
    return ReadFirstRow(statement, [&](wxSQLite3ResultSet& row) {
        outcome.restoreId = row.GetInt64(0).GetValue();
        outcome.result = row.GetInt(1);
        outcome.kept = row.IsNull(2) ? 0 : row.GetInt64(2).GetValue();
        outcome.restored = row.GetInt64(3).GetValue();
        outcome.notRestored = row.GetInt64(4).GetValue();
    });
}

} // namespace

// The test for an end time is in the statement, so an open request and an unknown id both simply
// give no row: false, with nothing logged.
bool RestoresDb::GetRestoreOutcome(std::int64_t restoreId, RestoreOutcome& outcome)
{
    if (!database.IsOpen())
        return false;
    try {
        selectRestoreOutcome.Reset();
        selectRestoreOutcome.Bind(1, wxLongLong(restoreId));
        return ReadOutcome(selectRestoreOutcome, outcome);
    } catch (const wxSQLite3Exception& error) {
        LogError("Error reading the outcome of restore %lld: %s", static_cast<long long>(restoreId),
                 error.GetMessage());
        return false;
    }
}

// Nothing to bind: the statement itself leaves out the internal requests and picks the latest end.
bool RestoresDb::GetLatestRestoreOutcome(RestoreOutcome& outcome)
{
    if (!database.IsOpen())
        return false;
    try {
        selectLatestRestoreOutcome.Reset();
        return ReadOutcome(selectLatestRestoreOutcome, outcome);
    } catch (const wxSQLite3Exception& error) {
        LogError("Error reading the outcome of the last restore: %s", error.GetMessage());
        return false;
    }
}
