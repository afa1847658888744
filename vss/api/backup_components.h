// The backup components of a shadow-copy session (IVssBackupComponents):
// the stand-in's one object through which a requester reads the writers'
// metadata and status, chooses components and volumes, makes the snapshot
// set and ends the backup.
//
// Writers come from the definition files (writer_definitions.h), read by
// GatherWriterMetadata; every writer is stable and without failure once
// its status is gathered, since no program stands behind it. Volumes are
// snapshotted by the provider that supports them (snapshot_provider.h);
// AddToSnapshotSet refuses a volume that none supports with
// VSS_E_VOLUME_NOT_SUPPORTED. The snapshots are made by DoSnapshotSet and
// deleted by AbortBackup and when the object goes, so they never outlive
// it (the start-up sweep covers a process that dies).
//
// Asynchronous calls do their work at once and hand back a VssAsync
// (vss_async.h). A call out of order fails with VSS_E_BAD_STATE.
//
// A restore starts from the backup-components document saved with the
// backup: InitializeForRestore, GatherWriterMetadata (the writers installed
// now), SetSelectedForRestore per component of the document, PreRestore,
// SetFileRestoreStatus per restored component, PostRestore. The writers'
// part of a restore has no program behind it either: the steps record
// what the requester says and succeed.
//
// Thread-safety: an object belongs to the thread that made it.
#pragma once

#include "vss/api/vss_async.h"
#include "vss/api/writer_metadata.h"
#include "vss/providers/snapshot_provider.h"

#include <wx/string.h>

#include <memory>
#include <string>
#include <vector>

class VssBackupComponents {
public:
    static HRESULT Create(std::unique_ptr<VssBackupComponents>& components);
    ~VssBackupComponents();
    VssBackupComponents(const VssBackupComponents&) = delete;
    VssBackupComponents& operator=(const VssBackupComponents&) = delete;

    // Only a backup is supported: the document must be null.
    HRESULT InitializeForBackup(const wxString* xml);
    // The components of a backup-components document;
    // VSS_E_INVALID_XML_DOCUMENT for text that is none.
    HRESULT InitializeForRestore(const wxString& xml);
    HRESULT SetContext(VSS_SNAPSHOT_CONTEXT context);

    HRESULT GatherWriterMetadata(std::shared_ptr<VssAsync>& async);
    HRESULT GetWriterMetadataCount(unsigned& count) const;
    HRESULT GetWriterMetadata(unsigned index, VSS_ID& instanceId,
                              std::unique_ptr<VssExamineWriterMetadata>& metadata) const;

    HRESULT GatherWriterStatus(std::shared_ptr<VssAsync>& async);
    HRESULT GetWriterStatusCount(unsigned& count) const;
    HRESULT GetWriterStatus(unsigned index, VSS_ID& instanceId, VSS_ID& writerId, wxString& writerName,
                            VSS_WRITER_STATE& state, HRESULT& failure) const;
    HRESULT FreeWriterStatus();

    HRESULT SetBackupState(bool selectComponents, bool backupBootableSystemState, VSS_BACKUP_TYPE type,
                           bool partialFileSupport);
    HRESULT StartSnapshotSet(VSS_ID& snapshotSetId);
    // VSS_E_OBJECT_NOT_FOUND for a writer or component the metadata does
    // not hold, VSS_E_OBJECT_ALREADY_EXISTS for one added before.
    HRESULT AddComponent(const VSS_ID& instanceId, const VSS_ID& writerId, VSS_COMPONENT_TYPE type,
                         const wxString& logicalPath, const wxString& componentName);
    // The volume by its GUID path or a root path name. VSS_E_OBJECT_NOT_FOUND
    // for a path that is no volume root, VSS_E_OBJECT_ALREADY_EXISTS for a
    // volume already in the set, VSS_E_VOLUME_NOT_SUPPORTED for one that no
    // provider supports. The provider must be GUID_NULL.
    HRESULT AddToSnapshotSet(const wxString& volumeName, const VSS_ID& providerId, VSS_ID& snapshotId);
    HRESULT PrepareForBackup(std::shared_ptr<VssAsync>& async);
    // Makes every snapshot of the set; when one fails, those made are
    // deleted again and the operation reports the provider's failure.
    HRESULT DoSnapshotSet(std::shared_ptr<VssAsync>& async);
    HRESULT GetSnapshotProperties(const VSS_ID& snapshotId, VSS_SNAPSHOT_PROP& properties) const;
    HRESULT SetBackupSucceeded(const VSS_ID& instanceId, const VSS_ID& writerId, VSS_COMPONENT_TYPE type,
                               const wxString& logicalPath, const wxString& componentName, bool succeeded);
    HRESULT BackupComplete(std::shared_ptr<VssAsync>& async);
    // Deletes the snapshots and forgets the set.
    HRESULT AbortBackup();
    // The backup-components document (backup_components_document.h).
    HRESULT SaveAsXML(wxString& xml) const;

    // Restore. A component is found by writer class id, logical path and
    // name (VSS_E_OBJECT_NOT_FOUND for one the document does not hold);
    // SetFileRestoreStatus takes only a component selected for restore.
    HRESULT SetSelectedForRestore(const VSS_ID& writerId, VSS_COMPONENT_TYPE type, const wxString& logicalPath,
                                  const wxString& componentName, bool selected);
    HRESULT PreRestore(std::shared_ptr<VssAsync>& async);
    HRESULT SetFileRestoreStatus(const VSS_ID& writerId, VSS_COMPONENT_TYPE type, const wxString& logicalPath,
                                 const wxString& componentName, VSS_FILE_RESTORE_STATUS status);
    HRESULT PostRestore(std::shared_ptr<VssAsync>& async);

private:
    enum class State {
        Created,
        Initialized,
        Gathered,
        SetStarted,
        SnapshotsMade,
        Completed,
        PreRestored,
        PostRestored,
    };

    struct Writer {
        VSS_ID instanceId{};
        VSS_ID writerId{};
        wxString name;
        wxString document;
    };

    struct Component {
        VSS_ID instanceId{};
        VSS_ID writerId{};
        VSS_COMPONENT_TYPE type = VSS_CT_UNDEFINED;
        wxString logicalPath;
        wxString name;
        bool succeeded = false;
        bool selectedForRestore = false;
        VSS_FILE_RESTORE_STATUS restoreStatus = 0;
    };

    struct Snapshot {
        VSS_SNAPSHOT_PROP properties;
        std::string rootFolder;
        std::string name;
        std::shared_ptr<SnapshotProvider> provider;
        bool made = false;
    };

    VssBackupComponents() = default;
    bool HasComponent(const Writer& writer, const wxString& logicalPath, const wxString& componentName) const;
    Component* FindAdded(const VSS_ID& instanceId, const VSS_ID& writerId, const wxString& logicalPath,
                         const wxString& componentName);
    void DeleteSnapshots();
    Component* FindInDocument(const VSS_ID& writerId, const wxString& logicalPath, const wxString& componentName);

    friend wxString SaveBackupComponentsDocument(const VssBackupComponents& components);
    friend HRESULT LoadBackupComponentsDocument(const wxString& xml, VssBackupComponents& components);

    State state = State::Created;
    bool restoring = false;
    std::vector<Writer> writers;
    bool statusGathered = false;
    bool selectComponents = false;
    bool backupBootableSystemState = false;
    VSS_BACKUP_TYPE backupType = VSS_BT_UNDEFINED;
    bool partialFileSupport = false;
    VSS_ID snapshotSetId{};
    std::vector<Component> components;
    std::vector<Snapshot> snapshots;
};
