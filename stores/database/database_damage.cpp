/*
 * Finds out whether a database file is really damaged, and keeps an unusable one under a new name
 * by moving or copying it. The check first reads every byte, so that a failing read gives Unknown
 * and not Confirmed, and only then judges the header and runs SQLite's own check. Check and copy
 * share one raw reader on a connection of their own, while the move works on the file by its path;
 * both ways of keeping the file share the search for a free name.
 */
#include "stores/database/database_damage.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "stores/database/database_file.h"

#include <wx/datetime.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr char kDatabaseHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
constexpr sqlite3_int64 kReadPiece = 65536;
constexpr int kMaxNameAttempts = 100;

using PieceVisitor = std::function<bool(const char* bytes, size_t count)>;

// A connection of this module's own, whose file it may read raw.
class RawReadDatabase : public wxSQLite3Database {
public:
    // Reads the main file from its start to its end through SQLite's file
    // object, handing each piece to visit (false stops). The SQLite result
    // code; a read that came short is SQLITE_IOERR_SHORT_READ.
    int ReadMainFile(const PieceVisitor& visit);
};

int RawReadDatabase::ReadMainFile(const PieceVisitor& visit)
{
    sqlite3_file* file = nullptr;
    // SQLite lends its file object, which stays owned by the connection. Its pMethods is null when
    // no real file is open behind it, so calling through it unchecked would crash.
    if (!IsOpen() ||
        sqlite3_file_control(static_cast<sqlite3*>(GetDatabaseHandle()), "main", SQLITE_FCNTL_FILE_POINTER, &file) !=
            SQLITE_OK ||
        !file || !file->pMethods)
        return SQLITE_CANTOPEN;
    sqlite3_int64 size = 0;
    int result = file->pMethods->xFileSize(file, &size);
    std::vector<char> piece(kReadPiece);
    for (sqlite3_int64 offset = 0; result == SQLITE_OK && offset < size; offset += kReadPiece) {
        // The last piece is cut to what remains, or its read would come back short: 150000 bytes
        // are read as 65536, 65536 and 18928. An empty file never enters the loop and gives
        // SQLITE_OK without a visit.
        const int count = static_cast<int>(std::min(kReadPiece, size - offset));
        result = file->pMethods->xRead(file, piece.data(), count, offset);
        // A visitor that stops the read leaves the result at SQLITE_OK, so the caller has to
        // remember for itself that it stopped.
        if (result == SQLITE_OK && !visit(piece.data(), static_cast<size_t>(count)))
            break;
    }
    return result;
}

// Tries "<file>.unusable-<local time>", then with "-2", "-3", ... added,
// until create (which must not replace an existing file) takes a name or
// fails otherwise. The name taken, empty on failure.
template <typename Create>
wxString TakeUnusableName(const wxString& path, Create create)
{
    const wxString base = path + wxS(".unusable-") + wxDateTime::Now().Format(wxS("%Y%m%d%H%M%S"));
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const wxString name = attempt == 1 ? base : base + wxString::Format("-%d", attempt);
        if (create(name))
            return name;
        // Only a taken name is worth another attempt. A move reports it as ERROR_ALREADY_EXISTS,
        // CreateFileW with CREATE_NEW as ERROR_FILE_EXISTS. So create must leave its Windows error
        // untouched when it returns false.
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    return wxString();
}

// The Windows form of SQLite's name of a file, for the log.
wxString ShownName(const wxString& fileName)
{
    std::wstring windowsName;
    return FromPosixPath(fileName.utf8_string(), windowsName) ? wxString(windowsName) : fileName;
}

bool WriteWhole(HANDLE file, const char* bytes, size_t count)
{
    DWORD written = 0;
    return WriteFile(file, bytes, static_cast<DWORD>(count), &written, nullptr) && written == count;
}

} // namespace

DatabaseDamage ConfirmDatabaseDamage(wxSQLite3Database& database, int busyTimeoutMs)
{
    wxString shown;
    bool readWhole = false;
    try {
        // The name is empty for a database without a file, such as one in memory, and then there
        // is nothing to read.
        const wxString fileName = database.GetDatabaseFilename(wxS("main"));
        if (fileName.empty())
            return DatabaseDamage::Unknown;
        shown = ShownName(fileName);
        RawReadDatabase check;
        check.Open(fileName);
        check.SetBusyTimeout(busyTimeoutMs);
        char header[sizeof kDatabaseHeader] = {};
        size_t headerBytes = 0;
        const int result = check.ReadMainFile([&](const char* bytes, size_t count) {
            // Pieces are never empty, so a zero count marks the first one. Later pieces are read
            // only to prove that the disk delivers them.
            if (headerBytes == 0) {
                headerBytes = std::min(count, sizeof header);
                std::memcpy(header, bytes, headerBytes);
            }
            return true;
        });
        if (result != SQLITE_OK) {
            LogError("Cannot read the database %s whole (%d); it is left as it is", shown, result);
            return DatabaseDamage::Unknown;
        }
        // From here on an exception can no longer be blamed on unreadable bytes, and the handler
        // below relies on that.
        readWhole = true;
        // SQLite takes a file of zero bytes for a valid, empty database.
        if (headerBytes == 0)
            return DatabaseDamage::None;
        if (headerBytes < sizeof header || std::memcmp(header, kDatabaseHeader, sizeof header) != 0) {
            LogError("The database %s is no SQLite database", shown);
            return DatabaseDamage::Confirmed;
        }
        wxSQLite3ResultSet rows = check.ExecuteQuery("PRAGMA quick_check");
        const wxString first = rows.NextRow() ? rows.GetString(0) : wxString();
        // A sound database gives exactly one row, "ok"; otherwise the rows describe problems, and
        // the first goes to the log. No row at all leaves the text empty and counts as damage too.
        if (first == wxS("ok") && !rows.NextRow()) {
            LogWarning("The database %s reads whole and sound; it is left as it is", shown);
            return DatabaseDamage::None;
        }
        LogError("The database %s is damaged: %s", shown, first);
        return DatabaseDamage::Confirmed;
    } catch (const wxSQLite3Exception& error) {
        // Bytes that all read and still make no database are damaged.
        if (readWhole && IsDatabaseUnusable(error.GetErrorCode())) {
            LogError("The database %s is damaged (%d: %s)", shown, error.GetErrorCode(), error.GetMessage());
            return DatabaseDamage::Confirmed;
        }
        LogError("Cannot check the database %s (%d: %s); it is left as it is", shown, error.GetErrorCode(),
                 error.GetMessage());
        return DatabaseDamage::Unknown;
    }
}

wxString SetDatabaseFileAside(const wxString& path)
{
    const wxString target =
        TakeUnusableName(path, [&](const wxString& name) { return MoveFileExW(path.wc_str(), name.wc_str(), 0); });
    if (target.empty()) {
        LogSysError("Failed to move the unusable database %s aside", path);
        return wxString();
    }
    // SQLite finds a rollback journal by the database's name. Left behind, it could be played back
    // into a new database at the old path; renamed alike, it stays paired with the file it belongs
    // to.
    const wxString journal = path + wxS("-journal");
    if (GetFileAttributesW(journal.wc_str()) != INVALID_FILE_ATTRIBUTES &&
        !MoveFileExW(journal.wc_str(), (target + wxS("-journal")).wc_str(), 0)) {
        LogSysError("Failed to move the journal of the unusable database %s aside", path);
        return wxString();
    }
    LogError("Kept the unusable database as %s", target);
    return target;
}

bool CopyDatabaseFileAside(const wxString& path)
{
    RawReadDatabase database;
    try {
        OpenDatabaseFile(database, path);
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to open the unusable database %s for a copy: %s", path, error.GetMessage());
        return false;
    }
    HANDLE copy = INVALID_HANDLE_VALUE;
    const wxString target = TakeUnusableName(path, [&](const wxString& name) {
        // The handle leaves the lambda through copy, so a name that was taken always comes with an
        // open handle, which this function must close.
        copy = CreateFileW(name.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        return copy != INVALID_HANDLE_VALUE;
    });
    if (target.empty()) {
        LogSysError("Failed to create a copy of the unusable database %s", path);
        return false;
    }
    bool written = true;
    const int result = database.ReadMainFile([&](const char* bytes, size_t count) {
        written = WriteWhole(copy, bytes, count);
        return written;
    });
    // The flush is tried only after a complete copy, and its failure counts as a failed copy,
    // because success should mean the bytes have reached the disk.
    written = written && result == SQLITE_OK && FlushFileBuffers(copy);
    // The file was opened without sharing, so the deletion below would fail while this handle is
    // open.
    CloseHandle(copy);
    if (!written) {
        // A result of 0 in this message means that reading went well and the write or the flush
        // failed.
        LogError("Failed to copy the unusable database %s (%d); it is left as it is", path, result);
        DeleteFileW(target.wc_str());
        return false;
    }
    LogError("Kept a copy of the unusable database as %s", target);
    return true;
}
