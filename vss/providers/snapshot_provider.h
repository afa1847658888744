// Snapshot providers: what makes a shadow copy of a volume on Linux. Each
// file system that can keep a volume as it was at one moment has a
// provider; the shadow-copy stand-in picks the first that supports a
// volume, and a volume that none supports cannot be snapshotted.
//
// Every provider shows a snapshot as a read-only folder at
// "<volume root>/System Volume Information/<name>": the folder that holds
// shadow copies on Windows, which the always-excluded list keeps out of
// every backup, so a snapshot is never backed up as files of its volume.
// A name is the product prefix, "-snapshot-" and the snapshot id
// (SnapshotName); the start-up sweep (snapshot_sweep.h) deletes whatever
// carries that prefix.
//
// Folders are POSIX paths; the stand-in translates.
//
// Thread-safety: providers hold no state; their calls are safe from any
// thread, two calls on one snapshot excepted.
#pragma once

#include "vss/api/vss_types.h"

#include <memory>
#include <string>
#include <vector>

class SnapshotProvider {
public:
    virtual ~SnapshotProvider() = default;

    // Shown in the snapshot properties.
    virtual std::wstring Name() const = 0;
    // True when the provider can snapshot the volume rooted at the folder.
    virtual bool Supports(const std::string& rootFolder) = 0;
    // Makes the snapshot and its folder (SnapshotFolder); S_OK, or the
    // failure (VSS_E_INSUFFICIENT_STORAGE when there is no room for it,
    // VSS_E_UNEXPECTED_PROVIDER_ERROR otherwise) with nothing left behind.
    virtual HRESULT Create(const std::string& rootFolder, const std::string& name) = 0;
    // Deletes the snapshot and its folder; false, logged, when it could not.
    virtual bool Delete(const std::string& rootFolder, const std::string& name) = 0;
    // Deletes every snapshot of the volume whose name begins with prefix.
    virtual void DeleteLeftovers(const std::string& rootFolder, const std::string& prefix) = 0;
};

// "<root>/System Volume Information", and a snapshot's folder inside it.
std::string SnapshotStoreFolder(const std::string& rootFolder);
std::string SnapshotFolder(const std::string& rootFolder, const std::string& name);

// The prefix of this service's snapshot names, and the name of one.
std::string SnapshotNamePrefix();
std::string SnapshotName(const VSS_ID& snapshotId);

// Makes the store folder (mode 0700) when missing; false when it cannot, or
// when the name is no folder of this process's user that only it may write.
bool EnsureSnapshotStoreFolder(const std::string& rootFolder);
// The names in the store folder that begin with prefix.
std::vector<std::string> ListSnapshotNames(const std::string& rootFolder, const std::string& prefix);

// The providers in force, in the order they are asked: the ones given to
// SetSnapshotProviders, else btrfs and LVM.
std::vector<std::shared_ptr<SnapshotProvider>> GetSnapshotProviders();
// An empty list restores the system's. For tests only.
void SetSnapshotProviders(std::vector<std::shared_ptr<SnapshotProvider>> providers);
// The first provider in force that supports the volume, or null.
std::shared_ptr<SnapshotProvider> FindSnapshotProvider(const std::string& rootFolder);
