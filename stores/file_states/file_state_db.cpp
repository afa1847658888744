/*
 * Keeps a state, an optional patch time and an optional signature for each file name in the table
 * file_states, and reconciles them with a manifest and a selection. Most calls go through
 * RunLocked, which opens the database on demand, takes the store's lock and turns a database error
 * into a logged failure value; WriteInTransaction adds a transaction and the write count.
 * SynchronizeWithManifest does the same steps itself, as it must also catch a stop. The member
 * statements belong to the connection: Open prepares them and Close drops them. writeCount is
 * shared by all objects in the process, so a reader can tell whether states may have changed since
 * it read them.
 */
#include "stores/file_states/file_state_db.h"

#include "runtime/log/log.h"
#include "runtime/settings/state_keys.h"
#include "runtime/text/name_key.h"
#include "runtime/threads/stop_utils.h"
#include "stores/changes/vacuum_changes_database.h"
#include "stores/database/database_transaction.h"
#include "stores/database/sqlite_extensions.h"
#include "stores/database/statement_use.h"
#include "stores/file_states/cancelled_exception.h"
#include "stores/file_states/file_states_lock.h"
#include "stores/state/state_database.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

namespace {

// Rebase lines logged one by one; the rest are only counted.
constexpr int kMaxLoggedRebases = 100;

void LogDatabaseError(const char* message, const wxSQLite3Exception& error)
{
    // The message must take the code as %d and the text as %s, in that order.
    LogError(wxString(message), error.GetErrorCode(), error.GetMessage());
}

void ThrowIfStopRequested()
{
    // Leaving by an exception lets the transaction guard undo the half-done work on the way out.
    if (IsStopRequested())
        throw CancelledException();
}

// Moved under the lock once a write ended, committed or not.
std::atomic<std::uint64_t> writeCount{0};

// Counts a write on every way out of it: a failed commit may still have
// written. Made after the lock is taken, so it counts before the release.
struct CountedWrite {
    ~CountedWrite() { ++writeCount; }
};

int ReadState(wxSQLite3Statement& select, const wxString& filename)
{
    StatementUse use(select);
    select.Bind(1, filename);
    wxSQLite3ResultSet rows = select.ExecuteQuery();
    // A missing row gives kFileStateNotStored, while a row whose state is NULL gives 0.
    return rows.NextRow() ? rows.GetInt(0, 0) : int(kFileStateNotStored);
}

} // namespace

FileStateDb::FileStateDb(int busyTimeoutMs) : busyTimeoutMs(busyTimeoutMs)
{
}

FileStateDb::~FileStateDb()
{
    Close();
}

bool FileStateDb::Open()
{
    if (database.IsOpen())
        return true;
    try {
        OpenStateDb(database, busyTimeoutMs);
        insertState = database.PrepareStatement("INSERT OR REPLACE INTO file_states(state,filename,patchtime) "
                                                "VALUES(?,?,?)");
        updateState = database.PrepareStatement("UPDATE file_states SET state = ? WHERE filename = ?");
        updateStateAndTime =
            database.PrepareStatement("UPDATE file_states SET state = ?, patchtime = ? WHERE filename = ?");
        selectState = database.PrepareStatement("SELECT state FROM file_states WHERE filename=?");
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogDatabaseError("Failed to open file-state db (%d: %s)", error);
        // A connection without all its statements must not stay open, as the test at the top would
        // take it for ready. Once closed, the next call starts afresh.
        Close();
        return false;
    }
}

void FileStateDb::Close()
{
    try {
        // Statements go before the connection: SQLite does not finish closing one that still has
        // live statements.
        insertState.Finalize();
        updateState.Finalize();
        updateStateAndTime.Finalize();
        selectState.Finalize();
        if (database.IsOpen())
            database.Close();
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to close the state db: %s", error.GetMessage());
    }
    // Reached after an error too, so no member keeps a statement of the old connection.
    insertState = wxSQLite3Statement();
    updateState = wxSQLite3Statement();
    updateStateAndTime = wxSQLite3Statement();
    selectState = wxSQLite3Statement();
}

// Where REPLACE meets a row of the same name, it deletes that row and makes a new one, so a stored
// signature is lost. A null patchtime is stored as NULL.
void FileStateDb::InsertState(int state, const wxString& filename, const wxLongLong* patchtime)
{
    insertState.Reset();
    insertState.Bind(1, state);
    insertState.Bind(2, filename);
    if (patchtime)
        insertState.Bind(3, *patchtime);
    else
        insertState.BindNull(3);
    insertState.ExecuteUpdate();
}

void FileStateDb::PutState(int state, const wxString& filename)
{
    updateState.Reset();
    updateState.Bind(1, state);
    updateState.Bind(2, filename);
    // SQLite counts the rows matched, not those whose value differs, so setting the same state
    // again gives 1 and inserts nothing. An updated row keeps its patch time and signature.
    if (updateState.ExecuteUpdate() == 0)
        InsertState(state, filename, nullptr);
}

void FileStateDb::PutStateAndPatchTime(int state, const wxString& filename, std::int64_t patchtime)
{
    const wxLongLong time(patchtime);
    updateStateAndTime.Reset();
    updateStateAndTime.Bind(1, state);
    updateStateAndTime.Bind(2, time);
    updateStateAndTime.Bind(3, filename);
    // The insert is for a name without a row; an existing row keeps its signature and takes the
    // new time.
    if (updateStateAndTime.ExecuteUpdate() == 0)
        InsertState(state, filename, &time);
}

// Names are added to rebase as they are found, also in a call that then fails and rolls back, so
// the set holds good only after true.
bool FileStateDb::SynchronizeWithManifest(SqliteManifest& manifest, const NameKeySet& selected,
                                          NameKeySet& rebase)
{
    if (!Open())
        return false;
    FileStatesLock lock;
    // Declared between the lock and the transaction: on the way out the transaction ends first,
    // then the write is counted, then the lock is released.
    const CountedWrite counted;
    try {
        DatabaseTransaction transaction(database);
        ReconcileInTransaction(manifest, selected, rebase);
        transaction.Commit();
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogDatabaseError("Failed to synchronize file states (%d: %s)", error);
    } catch (const CancelledException&) {
        // The caller learns of the stop from its own thread; the guard rolls back.
    }
    return false;
}

// Runs inside the caller's transaction and never commits. It deletes rows whose name is neither
// selected nor in the manifest, makes fresh rows for selected files the manifest lacks, marks
// unselected manifest files as deselected, and last sends again the files whose stored patch time
// differs from the manifest's newest version.
void FileStateDb::ReconcileInTransaction(SqliteManifest& manifest, const NameKeySet& selected, NameKeySet& rebase)
{
    // Loaded once: a stop request while loading is a stop, never an empty manifest.
    const FilenameCache* manifestFiles = manifest.GetFilenameCache();
    if (!manifestFiles)
        throw CancelledException();
    const auto inManifest = [manifestFiles](std::string_view key) {
        return manifestFiles->findKey(key) != manifestFiles->end();
    };

    // The stored names are read as keys: a wide string of each would cost
    // a large part of the call.
    std::vector<wxString> unknown;
    // Entries of selected: only selected names are looked up in it.
    std::unordered_set<const std::string_view*> atZero;
    {
        // The block ends this scan before the deletes begin, so no row is removed from under a
        // running read; the names are gathered first for the same reason.
        RawStatement rows(database, "SELECT filename,state FROM file_states");
        for (;;) {
            ThrowIfStopRequested();
            if (!rows.NextRow())
                break;
            // The view is valid until the next step, so what outlives the row is either a name of
            // its own or the address of an entry in selected.
            const std::string_view key = rows.GetText(0);
            const auto chosen = selected.findKey(key);
            if (chosen == selected.end() && !inManifest(key))
                unknown.push_back(NameOfKey(key));
            // A state of NULL reads as 0.
            else if (chosen != selected.end() && rows.GetInt64(1) == kFileStateToSend)
                atZero.insert(&*chosen);
        }
    }

    wxSQLite3Statement remove = database.PrepareStatement("DELETE FROM file_states WHERE filename=?");
    for (const wxString& name : unknown) {
        ThrowIfStopRequested();
        remove.Reset();
        remove.Bind(1, name);
        remove.ExecuteUpdate();
    }

    // A fresh row: the signature and patch time of an older version are void.
    // An ASCII key is the name's own text as stored: bound as it is, as the
    // conversions to a wide name and back took a sixth of a first run's call.
    RawStatement insert(database, "INSERT OR REPLACE INTO file_states(state,filename,patchtime) VALUES(?,?,NULL)");
    // Taken by reference, because atZero knows the entries by address: the address of a copy would
    // never be found.
    for (const std::string_view& key : selected) {
        ThrowIfStopRequested();
        // A file already at zero needs no write, and one in the manifest keeps its row for the
        // last step. A selected file with state 1 that the manifest lacks is replaced by a row to
        // send, without patch time or signature.
        if (atZero.count(&key) || inManifest(key))
            continue;
        // The cast matters where char is signed: a byte from 0x80 up would be negative there and
        // pass as ASCII.
        if (std::all_of(key.begin(), key.end(), [](char unit) { return static_cast<unsigned char>(unit) < 0x80; })) {
            insert.Bind(1, wxLongLong(kFileStateToSend));
            insert.BindText(2, key.data(), key.size());
            insert.Execute();
        } else {
            InsertState(kFileStateToSend, NameOfKey(key), nullptr);
        }
    }

    // A manifest file without a row gets one here, so its deselected state is on record.
    for (const std::string_view& key : *manifestFiles) {
        ThrowIfStopRequested();
        if (selected.findKey(key) == selected.end())
            PutState(kFileStateDeselected, NameOfKey(key));
    }

    // Read at once: one query per file would cost most of the call. Both
    // reads take the files that have a version: every name is there.
    std::unordered_map<const std::string_view*, std::uint32_t> newestTimes;
    newestTimes.reserve(manifestFiles->size());
    // Times are keyed by the address of the manifest cache's own entry, which findKey gives again
    // for the same name in the loop below. Versions of names the cache lacks are dropped.
    const bool read = manifest.ReadNewestVersions([&](std::string_view key, const NewestVersion& version) {
        if (const auto live = manifestFiles->findKey(key); live != manifestFiles->end())
            newestTimes.emplace(&*live, version.backuptime);
    });
    // Gives up the whole call: the deletes and state changes made above are rolled back too.
    if (!read)
        throw CancelledException();
    int rolledBack = 0;
    RawStatement rows(database, "SELECT filename, patchtime FROM file_states WHERE patchtime IS NOT NULL");
    for (;;) {
        ThrowIfStopRequested();
        if (!rows.NextRow())
            break;
        const std::int64_t patchtime = rows.GetInt64(1);
        // A patch time of 0 is treated like none: there is nothing to compare.
        if (patchtime == 0)
            continue;
        const auto live = manifestFiles->findKey(rows.GetText(0));
        if (live == manifestFiles->end())
            continue;
        const auto newest = newestTimes.find(&*live);
        // Any difference counts, not just an older version: with 500 stored, a newest time of 400
        // or 600 rebases the file, while 500, 0 or no version leaves it alone.
        if (newest == newestTimes.end() || newest->second == 0 || newest->second == patchtime)
            continue;
        const wxString name = NameOfKey(*live);
        rebase.insert(name);
        // Changes the state but not the patch time, so the next call names the file again until
        // the two times agree.
        PutState(kFileStateToSend, name);
        // A placeholder time is rebased as well, but neither logged nor counted. The count runs on
        // past the limit: 130 rollbacks give 100 lines and then "30 more".
        if (patchtime != kRebasePlaceholderPatchTime && ++rolledBack <= kMaxLoggedRebases)
            LogWarning("Rebasing %s due to manifest rollback (%llu, %u).", name,
                       static_cast<unsigned long long>(patchtime), newest->second);
    }
    if (rolledBack > kMaxLoggedRebases)
        LogWarning("%d more files rebased due to manifest rollback.", rolledBack - kMaxLoggedRebases);
}

// Gives `failure` both when the database does not open and when the body raises a database error.
// Other exceptions pass through, and the lock is released on each way out.
template <typename Result, typename Body>
Result FileStateDb::RunLocked(const char* message, Result failure, Body body)
{
    if (!Open())
        return failure;
    FileStatesLock lock;
    try {
        return body();
    } catch (const wxSQLite3Exception& error) {
        LogDatabaseError(message, error);
        return failure;
    }
}

template <typename Body>
bool FileStateDb::WriteInTransaction(const char* message, Body body)
{
    return RunLocked(message, false, [&] {
        // Made inside the body, so a call whose database did not open counts no write.
        const CountedWrite counted;
        DatabaseTransaction transaction(database);
        // An exception from the body skips the commit, and the guard rolls back everything the
        // body wrote.
        body();
        transaction.Commit();
        return true;
    });
}

bool FileStateDb::RemoveFileState(const std::vector<wxString>& names)
{
    return WriteInTransaction("Failed to remove file state (%d: %s)", [&] {
        wxSQLite3Statement remove = database.PrepareStatement("DELETE FROM file_states WHERE filename=?");
        // A name without a row is no error, and an empty list succeeds without a change.
        for (const wxString& name : names) {
            remove.Reset();
            remove.Bind(1, name);
            remove.ExecuteUpdate();
        }
    });
}

bool FileStateDb::ClearFileState(const wxString& filename)
{
    // Despite the name the row is not deleted: it is set to be sent and keeps its patch time and
    // signature. A name without a row gets one.
    return WriteInTransaction("Failed to change file states (%d: %s)", [&] { PutState(kFileStateToSend, filename); });
}

bool FileStateDb::SetFileStates(const std::vector<wxString>& names, int state, bool withPlaceholder)
{
    return WriteInTransaction("Failed to change file states (%d: %s)", [&] {
        for (const wxString& name : names) {
            // The placeholder overwrites the stored patch time, so the next
            // SynchronizeWithManifest finds it unlike the manifest's newest version and rebases
            // the file without a log line.
            if (withPlaceholder)
                PutStateAndPatchTime(state, name, kRebasePlaceholderPatchTime);
            else
                PutState(state, name);
        }
    });
}

bool FileStateDb::SetFileStateGroups(std::initializer_list<StateGroup> groups)
{
    return WriteInTransaction("Failed to change file states (%d: %s)", [&] {
        // All groups share one transaction, so they take effect together or not at all. A name in
        // two groups ends with the state of the later one. The keys are pointers and must stay
        // valid during the call.
        for (const StateGroup& group : groups)
            for (const std::string_view* key : group.keys)
                PutState(group.state, NameOfKey(*key));
    });
}

bool FileStateDb::SetStatesAndPatchTimes(const std::vector<FilePatchTime>& entries)
{
    return WriteInTransaction("Failed to set file states and patch times (%d: %s)", [&] {
        // The time stored here is what SynchronizeWithManifest later compares with the manifest's
        // newest version.
        for (const FilePatchTime& entry : entries)
            PutStateAndPatchTime(kFileStateBackedUp, entry.filename, entry.patchtime);
    });
}

bool FileStateDb::ResetAllStates()
{
    if (!WriteInTransaction("Failed to reset file states (%d: %s)",
                            [&] { database.ExecuteUpdate("UPDATE file_states SET state=0"); }))
        return false;
    // Cleared after the commit, so a failed reset leaves the flag as it was.
    SetRecoverFileStates(false);
    return true;
}

int FileStateDb::GetFileState(const wxString& filename)
{
    // A failed read gives the same value as a name without a row; the log tells them apart.
    return RunLocked("Failed to retrieve file state (%d: %s)", int(kFileStateNotStored),
                     [&] { return ReadState(selectState, filename); });
}

std::vector<int> FileStateDb::GetFileStates(std::span<const wxString> names, std::uint64_t& countAtRead)
{
    std::vector<int> states;
    const bool read = RunLocked("Failed to retrieve file state (%d: %s)", false, [&] {
        // Taken under the lock and before the reads: while GetWriteCount still gives this value,
        // no counted write has ended since.
        countAtRead = writeCount;
        // One transaction around the queries gives all names the same snapshot, even when another
        // connection writes meanwhile.
        DatabaseTransaction transaction(database);
        states.reserve(names.size());
        for (const wxString& name : names)
            states.push_back(ReadState(selectState, name));
        transaction.Commit();
        return true;
    });
    // The result is whole or empty, so a state can be matched to its name by index.
    if (!read)
        states.clear();
    return states;
}

std::uint64_t FileStateDb::GetWriteCount()
{
    // Read without the lock: a write that is still running is not in the count yet.
    return writeCount;
}

FileNameSet FileStateDb::GetFilesWithState(int state)
{
    // A read that fails half-way gives what it gathered.
    FileNameSet names;
    // The result is ignored, so a caller cannot tell a failure from a state that no file has.
    RunLocked("Failed to retrieve file state (%d: %s)", false, [&] {
        wxSQLite3Statement select = database.PrepareStatement("SELECT filename FROM file_states WHERE state=?");
        select.Bind(1, state);
        wxSQLite3ResultSet rows = select.ExecuteQuery();
        while (rows.NextRow())
            names.insert(rows.GetString(0));
        return true;
    });
    return names;
}

// The map's keys are addresses of entries in `among`, so it is usable only while that set lives
// unchanged. Names without a row in either state are absent.
FileStateMap FileStateDb::GetFilesToSendOrBackedUp(const NameKeySet& among)
{
    FileStateMap states;
    RunLocked("Failed to retrieve file state (%d: %s)", false, [&] {
        // Sized once: growing a map of a million names rehashes it many times.
        states.reserve(among.size());
        RawStatement rows(database, "SELECT filename, state FROM file_states WHERE state IN (0, 1)");
        while (rows.NextRow())
            if (const auto name = among.findKey(rows.GetText(0)); name != among.end())
                states.emplace(&*name, static_cast<int>(rows.GetInt64(1)));
        return true;
    });
    return states;
}

std::vector<wxString> FileStateDb::GetFilesWithStateOne()
{
    const FileNameSet found = GetFilesWithState(kFileStateBackedUp);
    return std::vector<wxString>(found.begin(), found.end());
}

int FileStateDb::CountFilesWithState()
{
    return RunLocked("Failed to retrieve file state (%d: %s)", 0, [&] {
        wxSQLite3Statement count = database.PrepareStatement("SELECT COUNT(*) FROM file_states WHERE state=?");
        // Counts the deselected files alone, whatever the method's name suggests.
        count.Bind(1, static_cast<int>(kFileStateDeselected));
        return count.ExecuteScalar();
    });
}

void FileStateDb::Vacuum()
{
    RunLocked("Failed to vacuum file states (%d: %s)", false, [&] {
        std::int64_t pageSize = 1024;
        {
            // The block ends this query before the VACUUM, which SQLite refuses while another
            // statement is running.
            wxSQLite3ResultSet rows = database.ExecuteQuery("PRAGMA page_size");
            if (rows.NextRow())
                pageSize = rows.GetInt64(0, 0).GetValue();
        }
        // VACUUM cannot run inside a transaction; it is atomic on its own.
        if (IsVacuumDue(pageSize, CountFreePages(database), CountPages(database)))
            database.ExecuteUpdate("VACUUM");
        return true;
    });
}

bool FileStateDb::SetRdiffSignature(const wxString& filename, const ByteBuffer& signature)
{
    return RunLocked("Failed to set rdiff stream (%d: %s)", false, [&] {
        wxSQLite3Statement update = database.PrepareStatement("UPDATE file_states SET rdiff = ? WHERE filename = ?");
        update.Bind(1, signature);
        update.Bind(2, filename);
        // A name without a row gives false, with nothing logged: a signature never creates a row.
        return update.ExecuteUpdate() == 1;
    });
}

bool FileStateDb::GetRdiffSignature(const wxString& filename, ByteBuffer& signature)
{
    // Emptied first, so that a failed call leaves no bytes of an earlier signature in the buffer.
    signature.SetDataLen(0);
    return RunLocked("Failed to set rdiff stream (%d: %s)", false, [&] {
        wxSQLite3Statement select = database.PrepareStatement("SELECT rdiff FROM file_states WHERE filename = ?");
        select.Bind(1, filename);
        wxSQLite3ResultSet rows = select.ExecuteQuery();
        int length = 0;
        // The bytes belong to the statement and last until it moves on or ends, so they are copied
        // before the body returns. A missing row, NULL and an empty blob all give false.
        const unsigned char* bytes = rows.NextRow() ? rows.GetBlob(0, length) : nullptr;
        if (!bytes || length <= 0)
            return false;
        signature.AppendData(bytes, static_cast<size_t>(length));
        return true;
    });
}
