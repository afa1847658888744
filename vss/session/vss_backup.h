// VssBackup: one shadow-copy session, the one wrapper through which the
// service talks to the shadow-copy layer (vss/api). It gathers every
// writer's metadata into the writer model (vss_writer_info.h), lets its
// owner choose writer components and volumes, makes the snapshot set,
// turns live paths into snapshot paths and ends the session with
// BackupComplete.
//
// Owners: the backup run (full session with components), file preparation
// and the file-state recovery (volume-only sessions), the VSS file-list
// build and the diagnostics.
//
// Order of a full session: InitializeForBackup; StartSnapshotSet(true);
// AddComponent / AddWriter per chosen item; AddToSnapshotSet per volume;
// DoSnapshotSet; CheckWriterStatus; GetComponentFiles;
// CreateSnapshotVolumeMap; the backup; BackupComplete; CheckWriterStatus;
// destroy. A volume-only session passes false to StartSnapshotSet and adds
// no components. Destroying the session deletes its snapshots (an
// unfinished set is aborted first).
//
// Every failing call logs its warning with the result as "%08x" and the
// operation answers false, the result staying in GetLastResult. A stop
// request of the calling thread during a wait cancels the operation with
// -9 (CancelCode::User).
//
// Thread-safety: a session belongs to the thread that made it and has no
// lock; sessions in different threads are independent.
#pragma once

#include "platform/files/files.h"
#include "vss/api/backup_components.h"
#include "vss/session/snapshot_volume_map.h"
#include "vss/session/vss_writer_info.h"

#include <wx/string.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class ConfigurationStore;
class PipeMessageBase;
struct BackupSet;
template <typename Entry>
class SyncQueue;

// The shadow-copy items a restore is asked for: "VSS\<writer id>\<component>"
// or "VSS\<writer id>\*" (vss_folder_index.h).
using VssRestoreList = std::set<wxString>;

struct SnapshotEntry {
    VSS_ID snapshotId{};
    VSS_SNAPSHOT_PROP properties;
};

class VssBackup {
public:
    VssBackup();
    ~VssBackup();
    VssBackup(const VssBackup&) = delete;
    VssBackup& operator=(const VssBackup&) = delete;

    // Creates the backup components and gathers writer metadata and status.
    bool InitializeForBackup();
    size_t GetWriterCount() const { return writers.size(); }
    std::vector<VssWriterInfo>& GetWriters() { return writers; }
    HRESULT GetLastResult() const { return lastResult; }

    bool StartSnapshotSet(bool selectComponents);
    // The first writer with that class id and its first component of that
    // name (any case).
    bool AddComponent(const VSS_ID& writerClassId, const wxString& componentName, bool addVolumes, bool chosen);
    bool AddWriter(const VSS_ID& writerClassId, bool addVolumes, bool chosen);
    // Every addable component; true when none failed.
    bool AddWriterComponents(size_t writerIndex, bool addVolumes, bool chosen);
    bool AddComponentAt(size_t writerIndex, size_t componentIndex, bool addVolumes, bool chosen);
    // Adds the volume of the path (a volume root); a volume already in the
    // set is added once.
    bool AddToSnapshotSet(const wxString& path);
    bool DoSnapshotSet();
    bool GatherWriterStatus();
    // Logs every used writer whose failure is negative; true when none is.
    bool CheckWriterStatus(const wxString& phase);

    // FILETIME of the volume's snapshot; for the empty volume the latest of
    // all; -1 when there is none.
    std::int64_t GetSnapshotTime(const wxString& volume);
    // The snapshot's device object followed by rest; empty when the volume
    // is not in the set.
    wxString GetSnapshotPath(const wxString& volume, const wxString& rest);
    HANDLE OpenSnapshotFile(const wxString& volume, const wxString& rest);
    // The files of every chosen component, by the set that asked for it.
    // Always true.
    bool GetComponentFiles(ConfigurationStore& configuration, VssComponentFileMap& files);
    // Lists the component's files, database files and log files (list
    // emptied first).
    void CollectComponentFiles(const VssComponentInfo& component, VssComponentFileList& files,
                               const std::vector<VssFileSpec>& excludes);
    void ListFileSpecFiles(const std::vector<VssFileSpec>& fileSpecs, const std::vector<VssFileSpec>& excludes,
                           VssComponentFileList& files);

    bool BackupComplete(bool succeeded);
    wxString SaveAsXml();
    wxString GetWriterMetadataXml(size_t writerIndex);
    std::unique_ptr<SnapshotVolumeMap> CreateSnapshotVolumeMap();

    // Appends one writer read from its metadata; false (nothing appended)
    // when it cannot be read.
    bool ReadWriter(const VssExamineWriterMetadata& metadata);

    // Restore mode; definitions in vss/restore/vss_backup_restore.cpp.
    // The request's authoritative flag, read by the SYSVOL restore.
    void SetAuthoritative(bool value) { authoritative = value; }
    bool IsAuthoritative() const { return authoritative; }
    // Reads the backup's documents from the staging folder and selects the
    // listed components (an empty list selects every addable one).
    bool InitializeForRestore(const wxString& stagingDirectory, const VssRestoreList& restoreList);
    // Appends the writer of a saved metadata document; false when it
    // cannot be parsed or read.
    bool LoadWriterFromXml(const wxString& document);
    bool SetSelectedForRestore(const VssWriterInfo& writer, const VssComponentInfo& component);
    bool PreRestore();
    bool PostRestore();
    // PreRestore, every chosen component restored with progress events
    // (percent) on the queue (null: none), PostRestore. Always true.
    bool PerformRestore(const wxString& stagingDirectory, SyncQueue<PipeMessageBase>* statusQueue);
    void SetFileRestoreStatus(const VssWriterInfo& writer, const VssComponentInfo& component,
                              VSS_FILE_RESTORE_STATUS status);
    // The writer of that class installed on this machine; null when none is.
    const VssWriterInfo* FindInstalledWriter(const VSS_ID& writerClassId) const;

    // Backup sets of the known writers that the configuration lacks; true
    // when some were appended.
    bool AddVssBackupSets(ConfigurationStore& configuration);
    // Whether the set's shadow-copy items made it into the snapshot;
    // failure receives the matched writers' failure.
    bool CheckBackupSetComponents(const BackupSet& set, HRESULT& failure);

private:
    HRESULT WaitForAsync(const std::shared_ptr<VssAsync>& async);
    // Runs one asynchronous call and its wait; false, logged, unless the
    // wait ends as required (finished, or with waitMustFinish false, not
    // negative).
    bool RunAsync(HRESULT call, const std::shared_ptr<VssAsync>& async, const char* name, bool waitMustFinish);
    bool ReadWriterInfo(const VssExamineWriterMetadata& metadata, VssWriterInfo& writer);
    bool ReadWriterDetails(const VssExamineWriterMetadata& metadata, VssWriterInfo& writer);
    // After GatherWriterMetadata in restore mode.
    void ReadInstalledWriters();
    bool ReadComponent(const VssWMComponent& source, VssComponentInfo& component);
    void ReleaseBackupComponents();
    // The snapshot map's key for a volume text.
    static wxString VolumeKey(const wxString& volume);

    VSS_ID snapshotSetId{};
    std::unique_ptr<VssBackupComponents> backupComponents;
    // One per writer of the list, same order.
    std::vector<std::unique_ptr<VssExamineWriterMetadata>> gatheredMetadata;
    HRESULT lastResult = S_OK;
    bool snapshotSetStarted = false;
    // Writer status goes to the first writer of the class, whatever its
    // instance: set in restore mode.
    bool matchByWriterClass = false;
    bool authoritative = false;
    std::vector<VssWriterInfo> writers;
    std::vector<VssWriterInfo> installedWriters;
    std::map<wxString, SnapshotEntry, NoCaseLess> snapshots;
};

// Reads one descriptor of the metadata.
void ReadFileSpec(const VssWMFiledesc& source, VssFileSpec& fileSpec);
