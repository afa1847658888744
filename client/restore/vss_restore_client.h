// The configuration utility's side of a system-state restore. The utility
//   1. makes its staging folder or takes one, with the backup time to
//      restore (the newest backup of the shadow-copy metadata,
//      GetVssBackupTime),
//   2. has the backup's metadata (GetStagingFiles) restored into it by a
//      restore request (RequestStagingRestore), announced with pipe code 51,
//   3. reads the staged simple.map to offer the backup sets whose
//      shadow-copy components are in the backup (GetBackupSetIds, names and
//      files) and the staged conf.dat for the sets' folders
//      (GetBackupSetFolders), has the chosen sets' files staged the same
//      way (those not staged yet: RemoveStagedFiles),
//   4. records the VSS restore request (RequestVssRestore), announced with
//      pipe code 85, and follows it in VssRestoreDb.
// The service's side of the staging folder (its layout check, the restored
// configuration) is the system-state restore's (vss/restore). The service
// restores only from a folder that nobody but root and the user who asks
// can change, nor any folder above it: one of the user's own that neither
// group nor others may write, below folders of root or the user (or
// sticky ones, as /tmp). The folder stays the utility's to remove.
//
// Requests go straight into state.dat, which only administrators may
// change: for any other user nothing is stored and the call fails as a
// failed store does.
//
// Thread-safety: an object belongs to one thread at a time.
#pragma once

#include "client/restore/simple_map.h"
#include "stores/manifest/sqlite_manifest.h"
#include "vss/restore/vss_restore_helper.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

// The backup time of the newest shadow-copy metadata ("VSS\BackupComponents.xml")
// in the manifest; false without a manifest or without such a file.
bool GetVssBackupTime(SqliteManifest* manifest, std::int64_t& backupTime);
// Whether the manifest holds that metadata as it was at backupTime
// (seconds): a system state to restore from that backup.
bool HasVssBackupAt(SqliteManifest* manifest, std::int64_t backupTime);

class VssRestoreClient {
public:
    // Holds the current manifest; without one (logged) the object offers
    // no staging files, and its restore requests open the manifest again.
    VssRestoreClient();
    VssRestoreClient(const VssRestoreClient&) = delete;
    VssRestoreClient& operator=(const VssRestoreClient&) = delete;

    SqliteManifest* GetManifest() const { return manifest.get(); }
    const wxString& GetStagingDirectory() const { return stagingDirectory; }
    std::int64_t GetBackupTime() const { return backupTime; }
    bool IsCreated() const { return created; }

    // Makes the next free "<short name>restore_<n>" in parentFolder (which
    // ends with "\"), only the user's (mode 0700), n counted from 1 for the
    // whole process, and takes it with its backup time. On failure the
    // last error tells why (ERROR_ACCESS_DENIED: the user may not write in
    // parentFolder).
    bool CreateStagingDirectory(const wxString& parentFolder, std::int64_t time);
    // Takes the folder (made when missing) with its backup time.
    bool UseStagingDirectory(const wxString& directory, std::int64_t time);
    // Takes a folder staged before, with the backup time of its
    // "backuptime" file (0 without one), when it holds "VSS", "conf.dat" and
    // "simple.map" and is safe to restore from (VssRestoreHelper); false,
    // logged, and the current folder kept otherwise.
    bool SetStagingDirectory(const wxString& directory);

    // The manifest paths to stage: every file below "VSS" at the backup
    // time, then "conf.dat" and "simple.map"; empty without a manifest.
    wxArrayString GetStagingFiles();
    // Stores the restore of the paths into the staging folder, at the
    // backup time, overwriting; the restore id or -1 (BuildRestoreRequest).
    std::int64_t RequestStagingRestore(const wxArrayString& paths, bool internal);
    // Drops the paths whose staged copy is already a file in the folder.
    void RemoveStagedFiles(wxArrayString& paths) const;

    // Reads the staged simple.map once; a failed read is tried again by
    // the next call.
    bool LoadSimpleMap();
    // Appends, in file order, the sets whose flags hold every bit of mask.
    bool GetBackupSetIds(std::uint32_t mask, std::vector<std::int64_t>& ids);
    // The set's name; empty (logged) for an unknown id or before the map is
    // loaded.
    wxString GetBackupSetName(std::int64_t id) const;
    // Appends the set's paths.
    bool GetBackupSetFiles(std::int64_t id, wxArrayString& paths);
    // Adds the folders of the set's items in the staged conf.dat (opened on
    // first use); false, logged, when it cannot be read.
    bool GetBackupSetFolders(std::int64_t id, std::set<wxString>& folders);

    // Stores the VSS restore request of the staging folder for the sets;
    // its id or -1.
    std::int64_t RequestVssRestore(const std::set<std::int64_t>& backupSetIds, bool authoritative);

    // Forgets the folder, its backup time and the map; the folder stays.
    void ClearStagingDirectory();

private:
    // Writes the folder's "backuptime" file and takes the folder.
    bool WriteBackupTime(const wxString& directory, std::int64_t time, bool createdHere);
    void ForgetStagedData();

    ManifestPtr manifest;
    wxString stagingDirectory;
    std::int64_t backupTime = 0;
    // The folder was made by this object.
    bool created = false;
    bool simpleMapLoaded = false;
    SimpleMap simpleMap;
    // The staged configuration of the folder; made on first use.
    std::unique_ptr<VssRestoreHelper> stagedConfig;
};
