/*
 * Builds a VSS session in the order the steps depend on: initialise, check that a wanted writer
 * exists, start the set, add components and volumes, then take the snapshot and list the component
 * files. A failed step returns null, which destroys the session and leaves the caller's file map
 * untouched. The second entry point works on the stored configuration instead, removing sets that
 * mark VSS items and emptying the list of VSS files.
 */
#include "service/agents/run_snapshot.h"

#include "platform/system/uuid_from_string.h"
#include "runtime/log/log.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/state_keys.h"
#include "runtime/system/volume_map.h"
#include "stores/config/configuration_store.h"
#include "stores/scan/scan_cache.h"
#include "vss/backup_sets/vss_folder_index.h"

#include <algorithm>

namespace {

// The state of a tree path that is not marked.
constexpr int kUnmarkedState = 8;

VSS_ID WriterId(const wxString& text)
{
    VSS_ID id{};
    UuidFromStringW(text.wc_str(), &id);
    return id;
}

// One installed writer is enough for the run to go on. An empty wanted map gives false, so
// TakeRunSnapshot then ends without a snapshot.
bool AnyWriterInstalled(VssBackup& session, const WantedVssComponents& wanted)
{
    for (const auto& [writerText, components] : wanted) {
        const VSS_ID id = WriterId(writerText);
        const std::vector<VssWriterInfo>& writers = session.GetWriters();
        if (std::any_of(writers.begin(), writers.end(),
                        [&id](const VssWriterInfo& writer) { return IsEqualGUID(writer.writerClassId, id); }))
            return true;
    }
    return false;
}

void AddWanted(VssBackup& session, const WantedVssComponents& wanted, bool chosen)
{
    for (const auto& [writerText, components] : wanted) {
        const VSS_ID id = WriterId(writerText);
        // An empty list adds the writer as a whole, and the loop below then has nothing to do.
        if (components.empty())
            session.AddWriter(id, false, chosen);
        for (const wxString& component : components)
            session.AddComponent(id, component, false, chosen);
    }
}

} // namespace

std::unique_ptr<VssBackup> TakeRunSnapshot(ConfigurationStore& configuration, const WantedVssComponents& wanted,
                                           VssComponentFileMap& componentFiles)
{
    auto session = std::make_unique<VssBackup>();
    if (!session->InitializeForBackup()) {
        LogError("Failed to initialize VSS backup; VSS backup sets will not be updated");
        return nullptr;
    }
    if (!AnyWriterInstalled(*session, wanted)) {
        LogWarning("None of the selected VSS writers are installed on this machine; skipping snapshot");
        return nullptr;
    }
    if (!session->StartSnapshotSet(true)) {
        LogError("Failed to create VSS snapshot set; VSS backup sets will not be updated");
        return nullptr;
    }
    // The wanted components must go in as chosen before the scan below adds the wider selection as
    // not chosen.
    AddWanted(*session, wanted, true);
    // With force sets on, no sets are added and nothing is saved here, but the components are
    // still listed.
    if (GetVssScan()) {
        // Logged by the store; sets not saved are added again next run.
        if (!GetForceSets() && session->AddVssBackupSets(configuration))
            (void)configuration.Save();
        // Components already chosen stay chosen; the others are only
        // listed for the VSS file list.
        AddWanted(*session, GetSelectedVssComponents(configuration, true), false);
    }
    for (const wxString& root : GetVolumeRoots())
        session->AddToSnapshotSet(root);
    if (!session->DoSnapshotSet()) {
        session->CheckWriterStatus(wxS("Snapshot Failure"));
        return nullptr;
    }
    // The files are listed only after the snapshot exists.
    session->CheckWriterStatus(wxS("Post-Snapshot"));
    session->GetComponentFiles(configuration, componentFiles);
    return session;
}

void DropVssBackupSets(ConfigurationStore& configuration)
{
    std::vector<BackupSet>& sets = configuration.GetSets().sets;
    // A set is dropped when its state for the VSS path is anything but unmarked. The kept sets
    // move to the front in their old order, and the erase below cuts off the rest.
    const auto kept = std::remove_if(sets.begin(), sets.end(), [](const BackupSet& set) {
        return set.vssItems.GetPathState(wxS("VSS")) != kUnmarkedState;
    });
    // With no set to drop, neither the configuration nor the VSS file list is written.
    if (kept == sets.end())
        return;
    sets.erase(kept, sets.end());
    // Logged by the stores; what was not written is dropped again by the
    // next run, and a list that was not emptied is made anew.
    (void)configuration.Save();
    if (!ScanCache().SetVssFiles(VssFileList()))
        SetVssScan(true);
}
