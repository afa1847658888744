/*
 * Runs a backup or restore session as a state machine: each call checks the state, does its work
 * at once and, where it is asynchronous, returns a finished result through VssAsync. Both kinds of
 * session start with an initialise call and GatherWriterMetadata, which fills the writer list that
 * later calls index and search. A backup then starts a set, adds components and volumes, makes the
 * snapshots, records results and completes. A restore fills the component list from a saved
 * document instead, and goes on through PreRestore and PostRestore. Many checks compare states
 * with < or >, so the order of the State enumerators matters.
 */
#include "vss/api/backup_components.h"

#include "platform/drives/drive_map.h"
#include "platform/volumes/volumes.h"
#include "runtime/log/log.h"
#include "runtime/threads/time_utils.h"
#include "vss/api/backup_components_document.h"
#include "vss/api/writer_definitions.h"

namespace {

// In characters, for both name buffers of ResolveVolume. A name that does not fit makes the lookup
// fail, and the volume then counts as not found.
constexpr DWORD kNameLength = 1024;

// The POSIX folder and GUID path of the volume named by a GUID path or a
// root path name; false when it is no volume.
bool ResolveVolume(const wxString& volumeName, std::string& rootFolder, std::wstring& guidName)
{
    wchar_t guid[kNameLength];
    // Both spellings of a volume go through its GUID name first, so AddToSnapshotSet can recognise
    // a volume added once by root path and once by GUID path.
    if (!GetVolumeNameForVolumeMountPointW(volumeName.wc_str(), guid, kNameLength))
        return false;
    wchar_t names[kNameLength];
    DWORD needed = 0;
    // The call yields a list of null-terminated names, of which only the first is used below. An
    // empty first name means the volume is mounted nowhere, so there is no folder to snapshot.
    if (!GetVolumePathNamesForVolumeNameW(guid, names, kNameLength, &needed) || names[0] == L'\0')
        return false;
    if (!ToPosixPath(names, rootFolder))
        return false;
    // Drops the closing slash but keeps the root folder whole: "/mnt/c/" becomes "/mnt/c", while
    // "/" stays as it is.
    if (rootFolder.size() > 1 && rootFolder.back() == '/')
        rootFolder.pop_back();
    guidName = guid;
    return true;
}

} // namespace

HRESULT VssBackupComponents::Create(std::unique_ptr<VssBackupComponents>& components)
{
    // The constructor is private, so std::make_unique could not call it.
    components.reset(new VssBackupComponents);
    return S_OK;
}

VssBackupComponents::~VssBackupComponents()
{
    // Needed after a completed backup too, since BackupComplete leaves the snapshots in place.
    DeleteSnapshots();
}

HRESULT VssBackupComponents::InitializeForBackup(const wxString* xml)
{
    if (state != State::Created)
        return VSS_E_BAD_STATE;
    // A refused document leaves the state at Created, so the caller may still initialise with
    // null.
    if (xml)
        return E_NOTIMPL;
    state = State::Initialized;
    return S_OK;
}

HRESULT VssBackupComponents::InitializeForRestore(const wxString& xml)
{
    if (state != State::Created)
        return VSS_E_BAD_STATE;
    // The loader is a friend and receives the object itself. The session becomes a restore only
    // once it has succeeded; after a failure the state is still Created.
    const HRESULT result = LoadBackupComponentsDocument(xml, *this);
    if (FAILED(result))
        return result;
    restoring = true;
    state = State::Initialized;
    return S_OK;
}

HRESULT VssBackupComponents::SetContext(VSS_SNAPSHOT_CONTEXT context)
{
    if (state == State::Created)
        return VSS_E_BAD_STATE;
    // The context is checked but not kept, as only one value is accepted.
    return context == VSS_CTX_BACKUP ? S_OK : E_INVALIDARG;
}

HRESULT VssBackupComponents::GatherWriterMetadata(std::shared_ptr<VssAsync>& async)
{
    // Equality, not a minimum: a second gathering in the same session is refused, so the indexes
    // callers hold into the writer list stay valid.
    if (state != State::Initialized)
        return VSS_E_BAD_STATE;
    writers.clear();
    for (const WriterDefinition& definition : LoadWriterDefinitions()) {
        std::unique_ptr<VssExamineWriterMetadata> metadata;
        Writer writer;
        // One unusable definition costs only its own writer; the others are still gathered.
        if (FAILED(VssExamineWriterMetadata::Create(definition.text, metadata))) {
            LogWarning("Skipping writer definition %s: no writer metadata document", definition.fileName);
            continue;
        }
        if (!CoCreateGuid(&writer.instanceId))
            continue;
        // Set before the document is saved below, so that metadata parsed again from the saved
        // text carries an instance id.
        metadata->SetInstanceIdIfMissing(writer.instanceId);
        VSS_USAGE_TYPE usage = 0;
        VSS_SOURCE_TYPE source = 0;
        // A writer without a readable identity still shows; reading its
        // metadata then fails, as it does for the requester on Windows.
        metadata->GetIdentity(writer.instanceId, writer.writerId, writer.name, usage, source);
        metadata->SaveAsXML(writer.document);
        writers.push_back(std::move(writer));
    }
    state = State::Gathered;
    async = VssAsync::Start("GatherWriterMetadata", S_OK);
    return S_OK;
}

HRESULT VssBackupComponents::GetWriterMetadataCount(unsigned& count) const
{
    // Covers the restore states as well, because they stand after Gathered in the enum.
    if (state < State::Gathered)
        return VSS_E_BAD_STATE;
    count = static_cast<unsigned>(writers.size());
    return S_OK;
}

HRESULT VssBackupComponents::GetWriterMetadata(unsigned index, VSS_ID& instanceId,
                                               std::unique_ptr<VssExamineWriterMetadata>& metadata) const
{
    if (state < State::Gathered)
        return VSS_E_BAD_STATE;
    if (index >= writers.size())
        return E_INVALIDARG;
    // Parses the stored text anew for each call, so the caller owns an object of its own. The
    // instance id is written only when that succeeds.
    const HRESULT result = VssExamineWriterMetadata::Create(writers[index].document, metadata);
    if (!FAILED(result))
        instanceId = writers[index].instanceId;
    return result;
}

HRESULT VssBackupComponents::GatherWriterStatus(std::shared_ptr<VssAsync>& async)
{
    if (state < State::Gathered)
        return VSS_E_BAD_STATE;
    // A flag apart from the state: status can be gathered, freed and gathered again at any point
    // after the metadata, without moving the session.
    statusGathered = true;
    async = VssAsync::Start("GatherWriterStatus", S_OK);
    return S_OK;
}

HRESULT VssBackupComponents::GetWriterStatusCount(unsigned& count) const
{
    if (!statusGathered)
        return VSS_E_BAD_STATE;
    count = static_cast<unsigned>(writers.size());
    return S_OK;
}

HRESULT VssBackupComponents::GetWriterStatus(unsigned index, VSS_ID& instanceId, VSS_ID& writerId,
                                             wxString& writerName, VSS_WRITER_STATE& writerState,
                                             HRESULT& failure) const
{
    if (!statusGathered)
        return VSS_E_BAD_STATE;
    // Also refuses every index when no writer was gathered.
    if (index >= writers.size())
        return E_INVALIDARG;
    instanceId = writers[index].instanceId;
    writerId = writers[index].writerId;
    writerName = writers[index].name;
    writerState = VSS_WS_STABLE;
    failure = S_OK;
    return S_OK;
}

HRESULT VssBackupComponents::FreeWriterStatus()
{
    // Only the permission to read status is withdrawn; the writers stay. It succeeds in any state,
    // even when nothing was gathered.
    statusGathered = false;
    return S_OK;
}

HRESULT VssBackupComponents::SetBackupState(bool select, bool bootable, VSS_BACKUP_TYPE type, bool partial)
{
    if (state < State::Gathered)
        return VSS_E_BAD_STATE;
    // Of these settings, this one steers later calls here: while it is false, AddComponent fails
    // with VSS_E_BAD_STATE.
    selectComponents = select;
    backupBootableSystemState = bootable;
    backupType = type;
    partialFileSupport = partial;
    return S_OK;
}

HRESULT VssBackupComponents::StartSnapshotSet(VSS_ID& setId)
{
    if (restoring)
        return VSS_E_BAD_STATE;
    // Tested before the general check so that a set already begun gets its own error code rather
    // than VSS_E_BAD_STATE.
    if (state == State::SetStarted)
        return VSS_E_SNAPSHOT_SET_IN_PROGRESS;
    if (state != State::Gathered)
        return VSS_E_BAD_STATE;
    if (!CoCreateGuid(&snapshotSetId))
        return E_UNEXPECTED;
    setId = snapshotSetId;
    state = State::SetStarted;
    return S_OK;
}

bool VssBackupComponents::HasComponent(const Writer& writer, const wxString& logicalPath,
                                       const wxString& componentName) const
{
    std::unique_ptr<VssExamineWriterMetadata> metadata;
    unsigned includes = 0, excludes = 0, count = 0;
    // Metadata that does not parse counts as holding no component. The order matters, since the
    // second call needs the object made by the first.
    if (FAILED(VssExamineWriterMetadata::Create(writer.document, metadata)) ||
        FAILED(metadata->GetFileCounts(includes, excludes, count)))
        return false;
    for (unsigned index = 0; index < count; ++index) {
        std::unique_ptr<VssWMComponent> component;
        VSS_COMPONENTINFO info;
        // A component that cannot be read is passed over. Path and name must both match, with
        // case.
        if (!FAILED(metadata->GetComponent(index, component)) && !FAILED(component->GetComponentInfo(info)) &&
            logicalPath == info.logicalPath && componentName == info.componentName)
            return true;
    }
    return false;
}

VssBackupComponents::Component* VssBackupComponents::FindAdded(const VSS_ID& instanceId, const VSS_ID& writerId,
                                                               const wxString& logicalPath,
                                                               const wxString& componentName)
{
    // The pointer returned leads into the vector, so it holds only until a component is added or
    // the list is cleared.
    for (Component& component : components)
        if (IsEqualGUID(component.instanceId, instanceId) && IsEqualGUID(component.writerId, writerId) &&
            component.logicalPath == logicalPath && component.name == componentName)
            return &component;
    return nullptr;
}

HRESULT VssBackupComponents::AddComponent(const VSS_ID& instanceId, const VSS_ID& writerId, VSS_COMPONENT_TYPE type,
                                          const wxString& logicalPath, const wxString& componentName)
{
    if (state != State::SetStarted || !selectComponents)
        return VSS_E_BAD_STATE;
    // Looked up before the writers, so a repeated call reports the duplicate. The type plays no
    // part in the comparison.
    if (FindAdded(instanceId, writerId, logicalPath, componentName))
        return VSS_E_OBJECT_ALREADY_EXISTS;
    for (const Writer& writer : writers) {
        if (IsEqualGUID(writer.instanceId, instanceId) && IsEqualGUID(writer.writerId, writerId) &&
            HasComponent(writer, logicalPath, componentName)) {
            // The type is stored as the caller gave it, without comparing it to the metadata.
            components.push_back(Component{instanceId, writerId, type, logicalPath, componentName});
            return S_OK;
        }
    }
    return VSS_E_OBJECT_NOT_FOUND;
}

HRESULT VssBackupComponents::AddToSnapshotSet(const wxString& volumeName, const VSS_ID& providerId, VSS_ID& snapshotId)
{
    if (state != State::SetStarted)
        return VSS_E_BAD_STATE;
    if (!IsEqualGUID(providerId, GUID_NULL))
        return VSS_E_OBJECT_NOT_FOUND;
    Snapshot snapshot;
    std::wstring guidName;
    if (!ResolveVolume(volumeName, snapshot.rootFolder, guidName))
        return VSS_E_OBJECT_NOT_FOUND;
    // Compared without case, since the hex digits of a GUID path may come in either: {AB...} and
    // {ab...} name the same volume.
    for (const Snapshot& other : snapshots)
        if (wxString(other.properties.originalVolumeName).IsSameAs(guidName, false))
            return VSS_E_OBJECT_ALREADY_EXISTS;
    snapshot.provider = FindSnapshotProvider(snapshot.rootFolder);
    if (!snapshot.provider)
        return VSS_E_VOLUME_NOT_SUPPORTED;
    if (!CoCreateGuid(&snapshot.properties.snapshotId))
        return E_UNEXPECTED;
    snapshot.properties.snapshotSetId = snapshotSetId;
    snapshot.properties.originalVolumeName = guidName;
    snapshot.properties.providerName = snapshot.provider->Name();
    snapshot.name = SnapshotName(snapshot.properties.snapshotId);
    snapshotId = snapshot.properties.snapshotId;
    // Stored only after every check has passed, so a refused volume leaves the set and the
    // caller's snapshotId as they were.
    snapshots.push_back(std::move(snapshot));
    return S_OK;
}

HRESULT VssBackupComponents::PrepareForBackup(std::shared_ptr<VssAsync>& async)
{
    if (state != State::SetStarted)
        return VSS_E_BAD_STATE;
    // Changes no state, and DoSnapshotSet does not ask whether it was called.
    async = VssAsync::Start("PrepareForBackup", S_OK);
    return S_OK;
}

HRESULT VssBackupComponents::DoSnapshotSet(std::shared_ptr<VssAsync>& async)
{
    if (state != State::SetStarted)
        return VSS_E_BAD_STATE;
    HRESULT result = S_OK;
    for (Snapshot& snapshot : snapshots) {
        result = snapshot.provider->Create(snapshot.rootFolder, snapshot.name);
        if (FAILED(result))
            break;
        // Marked right after the provider succeeds, because DeleteSnapshots removes only marked
        // ones.
        snapshot.made = true;
        snapshot.properties.creationTimestamp = static_cast<std::int64_t>(GetCurrentFileTime());
        std::wstring device;
        // Without a Windows path for the folder the device name is left unset, yet the snapshot
        // still counts as made.
        if (FromPosixPath(SnapshotFolder(snapshot.rootFolder, snapshot.name), device))
            snapshot.properties.snapshotDeviceObject = device;
    }
    // With three volumes of which the second fails, the first snapshot is deleted, the third is
    // never tried and the state returns to Gathered.
    if (FAILED(result)) {
        DeleteSnapshots();
        state = State::Gathered;
    } else {
        state = State::SnapshotsMade;
    }
    // The provider's failure travels in the async object, while the call itself returns S_OK. A
    // caller has to look at both.
    async = VssAsync::Start("DoSnapshotSet", result);
    return S_OK;
}

HRESULT VssBackupComponents::GetSnapshotProperties(const VSS_ID& snapshotId, VSS_SNAPSHOT_PROP& properties) const
{
    for (const Snapshot& snapshot : snapshots) {
        if (IsEqualGUID(snapshot.properties.snapshotId, snapshotId)) {
            // A snapshot that is only planned, or was deleted again, is reported like an unknown
            // id, so its unfinished properties are not handed out.
            if (!snapshot.made)
                return VSS_E_OBJECT_NOT_FOUND;
            properties = snapshot.properties;
            return S_OK;
        }
    }
    return VSS_E_OBJECT_NOT_FOUND;
}

HRESULT VssBackupComponents::SetBackupSucceeded(const VSS_ID& instanceId, const VSS_ID& writerId,
                                                VSS_COMPONENT_TYPE, const wxString& logicalPath,
                                                const wxString& componentName, bool succeeded)
{
    // Results have to be recorded before BackupComplete, which moves the state on.
    if (state != State::SnapshotsMade)
        return VSS_E_BAD_STATE;
    Component* component = FindAdded(instanceId, writerId, logicalPath, componentName);
    if (!component)
        return VSS_E_OBJECT_NOT_FOUND;
    component->succeeded = succeeded;
    return S_OK;
}

HRESULT VssBackupComponents::BackupComplete(std::shared_ptr<VssAsync>& async)
{
    if (state != State::SnapshotsMade)
        return VSS_E_BAD_STATE;
    // Ends the recording of results but deletes nothing, so the snapshots remain readable until
    // AbortBackup or the destructor.
    state = State::Completed;
    async = VssAsync::Start("BackupComplete", S_OK);
    return S_OK;
}

HRESULT VssBackupComponents::AbortBackup()
{
    // Has to come before the list is cleared, as the entries hold the provider, folder and name
    // needed for deletion.
    DeleteSnapshots();
    snapshots.clear();
    components.clear();
    // Only goes back, never forward: SnapshotsMade becomes Gathered, but Initialized stays, so an
    // abort cannot stand in for gathering the metadata.
    if (state > State::Gathered)
        state = State::Gathered;
    return S_OK;
}

HRESULT VssBackupComponents::SaveAsXML(wxString& xml) const
{
    if (state < State::Gathered)
        return VSS_E_BAD_STATE;
    xml = SaveBackupComponentsDocument(*this);
    return S_OK;
}

void VssBackupComponents::DeleteSnapshots()
{
    for (Snapshot& snapshot : snapshots) {
        if (snapshot.made)
            snapshot.provider->Delete(snapshot.rootFolder, snapshot.name);
        // Lets the function run again, as when the destructor follows AbortBackup or a failed set,
        // without deleting the same snapshot twice.
        snapshot.made = false;
    }
}

VssBackupComponents::Component* VssBackupComponents::FindInDocument(const VSS_ID& writerId,
                                                                    const wxString& logicalPath,
                                                                    const wxString& componentName)
{
    // Matches without the instance id, which the restore calls do not receive. If two entries
    // differ only in that id, the first one is taken.
    for (Component& component : components)
        if (IsEqualGUID(component.writerId, writerId) && component.logicalPath == logicalPath &&
            component.name == componentName)
            return &component;
    return nullptr;
}

HRESULT VssBackupComponents::SetSelectedForRestore(const VSS_ID& writerId, VSS_COMPONENT_TYPE,
                                                   const wxString& logicalPath, const wxString& componentName,
                                                   bool selected)
{
    // A backup passes through Gathered too, hence the test of restoring. PreRestore ends the time
    // for choosing.
    if (!restoring || state != State::Gathered)
        return VSS_E_BAD_STATE;
    Component* component = FindInDocument(writerId, logicalPath, componentName);
    if (!component)
        return VSS_E_OBJECT_NOT_FOUND;
    component->selectedForRestore = selected;
    return S_OK;
}

HRESULT VssBackupComponents::PreRestore(std::shared_ptr<VssAsync>& async)
{
    if (!restoring || state != State::Gathered)
        return VSS_E_BAD_STATE;
    // The only way into PreRestored, so the two calls below can rely on the state alone to know
    // that this is a restore.
    state = State::PreRestored;
    async = VssAsync::Start("PreRestore", S_OK);
    return S_OK;
}

HRESULT VssBackupComponents::SetFileRestoreStatus(const VSS_ID& writerId, VSS_COMPONENT_TYPE,
                                                  const wxString& logicalPath, const wxString& componentName,
                                                  VSS_FILE_RESTORE_STATUS status)
{
    if (state != State::PreRestored)
        return VSS_E_BAD_STATE;
    Component* component = FindInDocument(writerId, logicalPath, componentName);
    // A component the caller did not select gets the same error as one the document lacks. The
    // null test must come first.
    if (!component || !component->selectedForRestore)
        return VSS_E_OBJECT_NOT_FOUND;
    component->restoreStatus = status;
    return S_OK;
}

HRESULT VssBackupComponents::PostRestore(std::shared_ptr<VssAsync>& async)
{
    if (state != State::PreRestored)
        return VSS_E_BAD_STATE;
    // From here on SetFileRestoreStatus is refused, and so is a second PostRestore.
    state = State::PostRestored;
    async = VssAsync::Start("PostRestore", S_OK);
    return S_OK;
}
