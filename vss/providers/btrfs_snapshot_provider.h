// Snapshots of btrfs volumes: a read-only snapshot of the subvolume at the
// volume root, made beside the volume's files in its snapshot store
// folder. Only a volume whose root is a subvolume qualifies (a folder
// inside a subvolume cannot be snapshotted alone). A snapshot of a
// subvolume leaves out the subvolumes below it, earlier snapshots
// included, which show as empty folders.
#pragma once

#include "vss/providers/snapshot_provider.h"

class BtrfsSnapshotProvider : public SnapshotProvider {
public:
    std::wstring Name() const override { return L"btrfs"; }
    bool Supports(const std::string& rootFolder) override;
    HRESULT Create(const std::string& rootFolder, const std::string& name) override;
    bool Delete(const std::string& rootFolder, const std::string& name) override;
    void DeleteLeftovers(const std::string& rootFolder, const std::string& prefix) override;
};
