#include "service/sending/manifest_update.h"

#include "runtime/log/log.h"
#include "runtime/text/sha1_hex.h"
#include "stores/manifest/manifest_versions.h"

namespace {

void RunForFile(SqliteManifest& manifest, ManifestStatement statement, wxLongLong fileId)
{
    wxSQLite3Statement& query = manifest.GetStatement(statement);
    query.Reset();
    query.Bind(1, fileId);
    query.ExecuteUpdate();
}

// The file's row id, its checksum set (a new row when the file is new).
wxLongLong StoreFileRow(SqliteManifest& manifest, const PreparedFile& record)
{
    const int checksum = int(record.GetRecordChecksum());
    wxSQLite3Statement& find = manifest.GetStatement(ManifestStatement::SelectFileId);
    find.Reset();
    find.Bind(1, record.GetFileName());
    wxSQLite3ResultSet found = find.ExecuteQuery();
    if (found.NextRow()) {
        const wxLongLong fileId = found.GetInt64(0);
        wxSQLite3Statement& update = manifest.GetStatement(ManifestStatement::UpdateChecksum);
        update.Reset();
        update.Bind(1, fileId);
        update.Bind(2, checksum);
        update.ExecuteUpdate();
        return fileId;
    }
    wxSQLite3Statement& insert = manifest.GetStatement(ManifestStatement::InsertFile);
    insert.Reset();
    insert.Bind(1, record.GetFileName());
    insert.Bind(2, checksum);
    insert.ExecuteUpdate();
    return manifest.GetDatabase().GetLastRowId();
}

// SHA-1 of the current hash text (its first 40 bytes), then of each
// record's name and content hash in batch order, refused versions included
// as the servers chain them; lower-case hex.
wxString ChainManifestHash(const wxString& current, const PreparedBatch& batch)
{
    wxString chain = current.Left(40);
    for (const std::unique_ptr<PreparedFile>& record : batch)
        chain += record->GetFileName() + record->GetPatch().hash;
    return ComputeSha1HexOfText(chain);
}

} // namespace

bool AddPreparedFiles(SqliteManifest& manifest, const PreparedBatch& batch)
{
    if (!manifest.IsOpen())
        return false;
    wxSQLite3Database& database = manifest.GetDatabase();
    try {
        if (database.IsReadOnly())
            return false;
        // Read before the transaction: a read may reopen a manifest that
        // was replaced.
        const wxString hash = ChainManifestHash(manifest.GetManifestHash(), batch);
        manifest.DropFilenameCache();
        database.ExecuteUpdate("begin transaction");
        for (const std::unique_ptr<PreparedFile>& record : batch) {
            if (record->IsRefused())
                continue;
            const PatchInfo& version = record->GetPatch();
            wxLongLong fileId = -1;
            try {
                fileId = StoreFileRow(manifest, *record);
                const bool deletion = version.filesize == -1;
                if (deletion) {
                    RunForFile(manifest, ManifestStatement::CopyPatchesToDeleted, fileId);
                    RunForFile(manifest, ManifestStatement::DeletePatches, fileId);
                } else {
                    RunForFile(manifest, ManifestStatement::CopyDeletedToPatches, fileId);
                    RunForFile(manifest, ManifestStatement::DeleteDeletedPatches, fileId);
                }
                wxSQLite3Statement& insert = manifest.GetStatement(deletion ? ManifestStatement::InsertDeletedPatch
                                                                            : ManifestStatement::InsertPatch);
                insert.Reset();
                BindPatchRow(insert, fileId, version);
                insert.ExecuteUpdate();
            } catch (const wxSQLite3Exception& error) {
                LogError("Unable to add file '%s' (%lld) to manifest (%d): %s", record->GetFileName(),
                         (long long)fileId.GetValue(), int(version.backuptime), error.GetMessage());
            }
        }
        // The hash goes with the rows: a hash advanced over rows that were
        // never stored would match the servers' and hide the missing
        // versions from the next synchronisation.
        manifest.SetManifestHash(hash);
        database.ExecuteUpdate("commit transaction");
        return true;
    } catch (const wxSQLite3Exception& error) {
        LogError("Unable to add file to manifest: %s", error.GetMessage());
        try {
            database.ExecuteUpdate("rollback transaction");
        } catch (const wxSQLite3Exception&) {
            // Nothing was open to roll back.
        }
        return false;
    }
}
