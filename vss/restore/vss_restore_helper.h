// VssRestoreHelper, the service's side: a staging folder checked for its
// layout and its owner, its backup time, and the restored configuration
// database from which the folders of a backup set are read.
//
// Staging folder layout: "VSS" (the backup-components document and one
// folder per writer id holding "WriterMetadata.xml", both compressed),
// "conf.dat" (the backup's configuration database, compressed) and its
// inflated copy "conf.dat.decomp" made on first use, "simple.map", the
// component files below their backup paths with ":" and "?" removed, and
// "backuptime" (a decimal number).
//
// Thread-safety: an object belongs to one thread.
#pragma once

#include "platform/base/win_types.h"

#include <wx/string.h>
#include <wx/wxsqlite3.h>

#include <cstdint>
#include <set>

class VssRestoreHelper {
public:
    VssRestoreHelper() = default;
    ~VssRestoreHelper();
    VssRestoreHelper(const VssRestoreHelper&) = delete;
    VssRestoreHelper& operator=(const VssRestoreHelper&) = delete;

    // Takes the folder when it exists, has the layout, and is one of the
    // service's own staging folders (staging_folders.h) or one that nobody
    // but root and the requester (the user who asked for the restore) can
    // change, nor any folder above it (IsSafeFolderPath,
    // platform/temp/private_folder.h), and reads its backup time (0 without
    // the file). False, logged with the reason, otherwise.
    bool SetStagingDirectory(const wxString& directory, DWORD requesterId);
    const wxString& GetStagingDirectory() const { return stagingDirectory; }
    std::int64_t GetBackupTime() const { return backupTime; }

    // Opens the restored configuration, inflating conf.dat once.
    bool OpenRestoredConfig();
    // Adds the folder texts of the set's items to folders.
    bool GetBackupSetFolders(std::int64_t backupSetId, std::set<wxString>& folders);

private:
    void CloseRestoredConfig();

    wxString stagingDirectory;
    std::int64_t backupTime = 0;
    wxSQLite3Database restoredConfig;
    wxSQLite3Statement selectFolders;
};
