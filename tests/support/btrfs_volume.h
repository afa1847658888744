// A real btrfs file system for a test: an image file in the test machine,
// mounted on a loop device in a mount namespace of the test process's own.
// Every service that starts elsewhere on the machine sweeps the btrfs
// volumes it sees for leftover snapshots; in its own namespace the volume
// is out of their sight. REQUIRES: root, btrfs-progs, loop devices.
#pragma once

#include "platform/system/run_program.h"
#include "tests/support/mount_namespace.h"

#include <string>

class BtrfsVolume {
public:
    // Makes the image (128 MiB) and mounts it on folder; false where this
    // process may not.
    bool Mount(const std::string& image, const std::string& folder)
    {
        const bool made = EnterOwnMountNamespace() &&
                          ::RunProgram("/usr/bin/truncate", {"-s", "128M", image}, nullptr) &&
                          ::RunProgram("/usr/sbin/mkfs.btrfs", {"-q", image}, nullptr);
        mounted = made && ::RunProgram("/usr/bin/mount", {"-o", "loop", image, folder}, nullptr);
        if (mounted)
            this->folder = folder;
        return mounted;
    }

    // Nothing may hold the volume any more.
    void Unmount()
    {
        if (mounted && !::RunProgram("/usr/bin/umount", {folder}, nullptr))
            ::RunProgram("/usr/bin/umount", {"-l", folder}, nullptr);
        mounted = false;
    }

    ~BtrfsVolume() { Unmount(); }

    static constexpr const char* kSkipReason =
        "cannot make and mount a btrfs file system of this process's own here (root, btrfs-progs, loop devices "
        "and mount namespaces needed)";

private:
    std::string folder;
    bool mounted = false;
};
