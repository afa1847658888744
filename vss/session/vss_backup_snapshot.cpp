/*
 * Drives a snapshot set from its start to the lookups in the finished snapshots. StartSnapshotSet
 * comes first, then components or whole writers are added, which can also bring in the volumes
 * their files lie on, and DoSnapshotSet creates the snapshots. The snapshots map ties the steps
 * together: adding a volume stores its snapshot ID, DoSnapshotSet fills in the properties, and the
 * time, path and volume map methods read them. The marks set on components along the way decide
 * which writer documents go into the volume map.
 */
#include "vss/session/vss_backup.h"

#include "platform/volumes/volumes.h"
#include "runtime/log/log.h"
#include "runtime/text/guid_text.h"
#include "vss/session/component_files.h"

#include <algorithm>
#include <set>

// Gives one key per volume, so that a drive root and a mount folder of the same volume share an
// entry in snapshots. Without a GUID name the text itself is the key, and then its spelling
// matters.
wxString VssBackup::VolumeKey(const wxString& volume)
{
    const wxString name = GetVolumeGuidName(volume);
    return name.empty() ? volume : name;
}

bool VssBackup::StartSnapshotSet(bool selectComponents)
{
    if (!backupComponents) {
        LogWarning("StartSnapshotSet(): VSS is not initialized");
        return false;
    }
    lastResult = backupComponents->SetBackupState(selectComponents, true, VSS_BT_FULL, false);
    if (FAILED(lastResult)) {
        LogWarning("Failed SetBackupState: %08x", lastResult);
        return false;
    }
    lastResult = backupComponents->StartSnapshotSet(snapshotSetId);
    if (FAILED(lastResult)) {
        LogWarning("Failed StartSnapshotSet: %08x", lastResult);
        return false;
    }
    snapshotSetStarted = true;
    return true;
}

bool VssBackup::AddComponent(const VSS_ID& writerClassId, const wxString& componentName, bool addVolumes,
                             bool chosen)
{
    for (size_t writerIndex = 0; writerIndex < writers.size(); ++writerIndex) {
        const VssWriterInfo& writer = writers[writerIndex];
        if (!IsEqualGUID(writer.writerClassId, writerClassId))
            continue;
        for (size_t index = 0; index < writer.components.size(); ++index)
            if (writer.components[index].componentName.IsSameAs(componentName, false))
                return AddComponentAt(writerIndex, index, addVolumes, chosen);
        LogWarning("Writer %s has no component named %s", FormatGuid(writerClassId, false), componentName);
        return false;
    }
    return false;
}

bool VssBackup::AddWriter(const VSS_ID& writerClassId, bool addVolumes, bool chosen)
{
    for (size_t writerIndex = 0; writerIndex < writers.size(); ++writerIndex)
        if (IsEqualGUID(writers[writerIndex].writerClassId, writerClassId))
            return AddWriterComponents(writerIndex, addVolumes, chosen);
    return false;
}

bool VssBackup::AddWriterComponents(size_t writerIndex, bool addVolumes, bool chosen)
{
    bool ok = true;
    // A non-selectable component below a selectable one is passed over, since AddComponentAt marks
    // it along with the one above. One failure doesn't stop the rest but makes the result false.
    for (size_t index = 0; index < writers[writerIndex].components.size(); ++index)
        if (writers[writerIndex].IsAddable(index) && !AddComponentAt(writerIndex, index, addVolumes, chosen))
            ok = false;
    return ok;
}

bool VssBackup::AddComponentAt(size_t writerIndex, size_t componentIndex, bool addVolumes, bool chosen)
{
    VssWriterInfo& writer = writers[writerIndex];
    VssComponentInfo& component = writer.components[componentIndex];
    // A component that was added goes to the service only once. A repeated call can still raise
    // the chosen mark: added first with chosen false, then called with chosen true, it ends up
    // chosen without a second AddComponent, and its volumes aren't gone through again.
    const bool newlyAdded = !component.added;
    if (newlyAdded) {
        lastResult = backupComponents ? backupComponents->AddComponent(writer.writerInstanceId, writer.writerClassId,
                                                                       component.componentType, component.logicalPath,
                                                                       component.componentName)
                                      : VSS_E_BAD_STATE;
        if (FAILED(lastResult)) {
            LogWarning("Failed AddComponent for component %s of writer %s: %08x", component.componentName,
                       writer.writerName, lastResult);
            // The failed mark makes IsUsed true, so the writer's document still goes into the
            // volume map.
            component.failed = true;
            return false;
        }
    }
    component.added = true;
    component.selected = true;
    if (chosen)
        component.chosen = true;
    // Components below this one aren't handed to the service here; the chosen mark lets
    // GetComponentFiles list their files too. It is only raised, so a later call with chosen false
    // leaves it set.
    for (size_t other = 0; other < writer.components.size(); ++other) {
        if (other != componentIndex && IsSubComponent(componentIndex, other, writer.components)) {
            writer.components[other].selected = true;
            if (chosen)
                writer.components[other].chosen = true;
        }
    }
    if (!addVolumes || !newlyAdded)
        return true;
    std::set<wxString> paths;
    for (const auto* list : {&component.files, &component.databaseFiles, &component.databaseLogFiles}) {
        for (const VssFileSpec& fileSpec : *list) {
            paths.insert(fileSpec.path);
            if (!fileSpec.alternateLocation.empty())
                paths.insert(fileSpec.alternateLocation);
        }
    }
    bool ok = true;
    for (const wxString& path : paths) {
        wchar_t volume[MAX_PATH];
        if (!GetVolumePathNameW(ExpandForUser(path).wc_str(), volume, MAX_PATH)) {
            LogWarning("Can't determine the volume for '%s' (%d); adding nothing to the snapshot set", path,
                       static_cast<int>(GetLastError()));
            continue;
        }
        // A volume that can't be added makes the result false, but the component stays added and
        // the other paths are still tried.
        if (!AddToSnapshotSet(volume))
            ok = false;
    }
    return ok;
}

bool VssBackup::AddToSnapshotSet(const wxString& path)
{
    const wxString volume = VolumeKey(path);
    if (snapshots.count(volume))
        return true;
    if (!backupComponents) {
        LogWarning("Failed AddToSnapshotSet: %08x", VSS_E_BAD_STATE);
        return false;
    }
    SnapshotEntry entry;
    lastResult = backupComponents->AddToSnapshotSet(volume, GUID_NULL, entry.snapshotId);
    if (FAILED(lastResult)) {
        LogWarning("Failed AddToSnapshotSet: %08x", lastResult);
        return false;
    }
    // The entry is made only after the service accepted the volume, so finding the key above is
    // enough to report success.
    snapshots.emplace(volume, entry);
    return true;
}

bool VssBackup::DoSnapshotSet()
{
    if (!backupComponents)
        return false;
    std::shared_ptr<VssAsync> async;
    bool ok = RunAsync(backupComponents->PrepareForBackup(async), async, "PrepareForBackup", false) &&
              RunAsync(backupComponents->DoSnapshotSet(async), async, "DoSnapshotSet", false);
    if (ok) {
        // The set is complete from here on, but a failed writer status or property query still
        // ends in AbortBackup below. A true result therefore means that every entry has its
        // properties.
        snapshotSetStarted = false;
        ok = GatherWriterStatus();
    }
    for (auto& [volume, entry] : snapshots) {
        if (!ok)
            break;
        lastResult = backupComponents->GetSnapshotProperties(entry.snapshotId, entry.properties);
        if (FAILED(lastResult)) {
            LogWarning("Failed GetSnapshotProperties: %08x", lastResult);
            ok = false;
        }
    }
    if (!ok) {
        backupComponents->AbortBackup();
        snapshotSetStarted = false;
    }
    return ok;
}

std::int64_t VssBackup::GetSnapshotTime(const wxString& volume)
{
    if (!volume.empty()) {
        const auto found = snapshots.find(VolumeKey(volume));
        return found == snapshots.end() ? -1 : found->second.properties.creationTimestamp;
    }
    if (snapshots.empty())
        return -1;
    // With no volume named, the latest time in the set is the answer. Times count units of 100 ns,
    // so a spread of 25000000 is logged as 2.5 seconds.
    std::int64_t earliest = snapshots.begin()->second.properties.creationTimestamp;
    std::int64_t latest = earliest;
    for (const auto& [name, entry] : snapshots) {
        earliest = std::min(earliest, entry.properties.creationTimestamp);
        latest = std::max(latest, entry.properties.creationTimestamp);
    }
    if (earliest != latest)
        LogWarning("Snapshot creation timestamps are not simultaneous; spread = %e s",
                   static_cast<double>(latest - earliest) / 10000000.0);
    return latest;
}

wxString VssBackup::GetSnapshotPath(const wxString& volume, const wxString& rest)
{
    const auto found = snapshots.find(VolumeKey(volume));
    if (found == snapshots.end()) {
        LogWarning("volume '%s' is not in the snapshot set", volume);
        return wxString();
    }
    // Joined without a separator, so rest has to bring its own backslash when the device name
    // doesn't end in one.
    return wxString(found->second.properties.snapshotDeviceObject) + rest;
}

HANDLE VssBackup::OpenSnapshotFile(const wxString& volume, const wxString& rest)
{
    const wxString path = GetSnapshotPath(volume, rest);
    if (path.empty())
        return INVALID_HANDLE_VALUE;
    // Backup semantics let directories be opened as well as files. The caller owns the handle and
    // has to close it.
    return CreateFileW(path.wc_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::unique_ptr<SnapshotVolumeMap> VssBackup::CreateSnapshotVolumeMap()
{
    // This belongs after a successful DoSnapshotSet, because the times and device names copied
    // here aren't filled in before it.
    auto map = std::make_unique<SnapshotVolumeMap>();
    map->snapshotTime = GetSnapshotTime(wxString());
    for (const auto& [volume, entry] : snapshots)
        map->volumes[volume] = entry.properties.snapshotDeviceObject;
    map->backupComponentsDocument = SaveAsXml();
    for (size_t index = 0; index < writers.size(); ++index)
        if (writers[index].IsUsed())
            map->writerDocuments[FormatGuid(writers[index].writerClassId, false)] = GetWriterMetadataXml(index);
    return map;
}
