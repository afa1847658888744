/*
 * Turns each volume root into a POSIX path, finds its provider and has that delete the snapshots
 * with this service's prefix; roots without a path or a provider are skipped.
 */
#include "vss/providers/snapshot_sweep.h"

#include "platform/drives/drive_map.h"
#include "runtime/system/volume_map.h"
#include "vss/providers/snapshot_provider.h"

void DeleteLeftoverSnapshots()
{
    DeleteLeftoverSnapshots(GetVolumeRoots());
}

void DeleteLeftoverSnapshots(const std::set<wxString>& volumeRoots)
{
    for (const wxString& root : volumeRoots) {
        std::string folder;
        if (!ToPosixPath(root.ToStdWstring(), folder))
            continue;
        if (const std::shared_ptr<SnapshotProvider> provider = FindSnapshotProvider(folder))
            provider->DeleteLeftovers(folder, SnapshotNamePrefix());
    }
}
