// Snapshots of volumes on LVM logical volumes: a snapshot logical volume in
// the same volume group, taking half of the group's free space for the
// blocks that change while it lives, mounted read-only on its folder in
// the volume's snapshot store. A volume group without free space cannot
// hold one (VSS_E_INSUFFICIENT_STORAGE). Uses the lvm program.
#pragma once

#include "vss/providers/snapshot_provider.h"

class LvmSnapshotProvider : public SnapshotProvider {
public:
    std::wstring Name() const override { return L"lvm"; }
    bool Supports(const std::string& rootFolder) override;
    HRESULT Create(const std::string& rootFolder, const std::string& name) override;
    bool Delete(const std::string& rootFolder, const std::string& name) override;
    void DeleteLeftovers(const std::string& rootFolder, const std::string& prefix) override;

private:
    struct LogicalVolume {
        std::string group;
        std::string name;
        std::string fileSystem;
    };

    // The logical volume mounted at the folder; false when it is none.
    static bool FindLogicalVolume(const std::string& rootFolder, LogicalVolume& volume);
    static bool RunLvm(const std::vector<std::string>& arguments, std::string* output);
    static void RemoveSnapshotVolume(const std::string& group, const std::string& name);
};
