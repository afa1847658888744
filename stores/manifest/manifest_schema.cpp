/*
 * Creates the manifest's tables and upgrades a files table that has no checksum column. A complete
 * database is left untouched; otherwise all the work happens in one transaction, committed only
 * after the checksums are filled in. Each checksum covers the file name and then the patch lines
 * of its versions, as in the import.
 */
#include "stores/manifest/manifest_schema.h"

#include "stores/database/database_file.h"
#include "stores/database/database_transaction.h"
#include "stores/database/sqlite_extensions.h"
#include "stores/manifest/file_record_checksum.h"
#include "stores/manifest/manifest_versions.h"

#include <cstring>

namespace {

// The value column has no declared type, so SQLite keeps each value in the type it was bound with.
const char kCreateUserTable[] = "CREATE TABLE IF NOT EXISTS user (key TEXT NOT NULL PRIMARY KEY, value)";
const char kCreateFilesTable[] =
    "CREATE TABLE IF NOT EXISTS files (filename TEXT NOT NULL PRIMARY KEY, checksum INTEGER)";
// Both version tables come from this text with the name filled in.
const char kCreatePatchesTable[] =
    "CREATE TABLE IF NOT EXISTS %s (file_id INTEGER NOT NULL, backuptime INTEGER NOT NULL, mtime INTEGER NOT NULL, "
    "ctime INTEGER NOT NULL, filesize INTEGER NOT NULL, compressedsize INTEGER NOT NULL, hash BLOB NOT NULL, "
    "patchsize INTEGER NOT NULL, attribs INTEGER NOT NULL, PRIMARY KEY (file_id, backuptime))";
// The order matters because the checksum depends on the sequence of its input: the versions go in
// from oldest to newest.
const char kVersionsOfFile[] = "SELECT backuptime, mtime, ctime, filesize, compressedsize, hash, patchsize, attribs "
                               "FROM %s\nWHERE file_id=?\nORDER BY backuptime";

// Continues the checksum over the patch line of each version of the file.
void AddVersions(wxSQLite3Statement& versions, wxLongLong fileId, FileRecordChecksum& checksum)
{
    // One prepared statement serves all files, and SQLite refuses new bindings on a statement that
    // has been stepped and not reset.
    versions.Reset();
    versions.Bind(1, fileId);
    wxSQLite3ResultSet rows = versions.ExecuteQuery();
    while (rows.NextRow()) {
        char line[PatchInfo::kPatchLineBufferSize];
        const int length = ReadPatchInfo(rows).FormatPatchLine(line);
        checksum.Update(line, length < 0 ? std::strlen(line) : static_cast<size_t>(length));
    }
}

// Needs both version tables to exist. The column is added first, since the update statement that
// names it could not be prepared before.
void AddChecksumColumn(wxSQLite3Database& database)
{
    database.ExecuteUpdate("ALTER TABLE files ADD COLUMN checksum INTEGER");
    wxSQLite3Statement deletedVersions =
        database.PrepareStatement(wxString::Format(kVersionsOfFile, "deleted_patches"));
    wxSQLite3Statement liveVersions = database.PrepareStatement(wxString::Format(kVersionsOfFile, "patches"));
    wxSQLite3Statement update = database.PrepareStatement("UPDATE files SET checksum= ?2 WHERE rowid= ?1");
    wxSQLite3ResultSet files = database.ExecuteQuery("SELECT rowid, filename FROM files");
    // The update inside the loop changes neither rowid nor filename, so it does not move rows
    // under the running query.
    while (files.NextRow()) {
        const wxLongLong fileId = files.GetInt64(0);
        FileRecordChecksum checksum;
        const wxString name = files.GetString(1);
        const wxScopedCharBuffer nameBytes = name.utf8_str();
        checksum.Update(nameBytes.data(), nameBytes.length());
        // The import stores a file's versions in just one of the two tables, so for such a file
        // one of these calls adds nothing.
        AddVersions(deletedVersions, fileId, checksum);
        AddVersions(liveVersions, fileId, checksum);
        update.Reset();
        update.Bind(1, fileId);
        update.Bind(2, checksum.GetStoredValue());
        update.ExecuteUpdate();
    }
}

bool IsComplete(wxSQLite3Database& database)
{
    // The table test alone would pass a files table that lacks the checksum column, and the
    // upgrade would never run.
    return FindMissingTable(database, {L"user", L"files", L"patches", L"deleted_patches"}).empty() &&
           ColumnExists(database, wxS("files"), wxS("checksum"));
}

} // namespace

void CreateManifestTables(wxSQLite3Database& database)
{
    if (IsComplete(database))
        return;
    DatabaseTransaction transaction(database);
    database.ExecuteUpdate(kCreateUserTable);
    database.ExecuteUpdate(kCreateFilesTable);
    database.ExecuteUpdate(wxString::Format(kCreatePatchesTable, "patches"));
    database.ExecuteUpdate(wxString::Format(kCreatePatchesTable, "deleted_patches"));
    // True only for a files table that existed before, which IF NOT EXISTS left as it was; a newly
    // created one already has the column.
    if (!ColumnExists(database, wxS("files"), wxS("checksum")))
        AddChecksumColumn(database);
    transaction.Commit();
}
