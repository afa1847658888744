// Volumes for tests: a machine root whose mount table is a fixture text (the
// marker "{root}" standing for the root's folder) with removable devices of
// the test's choosing, and real mounts inside the root for tests that run
// as root.
#pragma once

#include "platform/drives/drive_map.h"
#include "platform/volumes/volumes.h"
#include "tests/support/test_root.h"

#include <filesystem>
#include <set>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>

// A machine whose C: is the test root on an ext4 root file system, with
// drives E: and Z: (both one xfs mount) and U: (a removable stick), and
// mounts of every kind inside C: (FixtureMachine prepares the folders):
// a pseudo file system with a mount inside it, nfs, tmpfs, a name with a
// blank, two mounts stacked on one folder, a mount hidden by a later one,
// a mounted file, a bound sub-folder and a package image.
inline const char fixtureMachineMounts[] =
    "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
    "21 20 0:5 / {root}/proc rw - proc proc rw\n"
    "22 21 0:6 / {root}/proc/sys/fs/binfmt_misc rw - binfmt_misc binfmt_misc rw\n"
    "23 20 8:33 / {root}/mnt/data rw - xfs /dev/sdc1 rw\n"
    "24 20 8:17 / {root}/mnt/usb rw - vfat /dev/sdb1 rw\n"
    "25 20 0:40 / {root}/mnt/nfs rw - nfs4 srv:/export rw\n"
    "26 20 0:41 / {root}/mnt/ram rw - tmpfs tmpfs rw\n"
    "27 20 8:49 / {root}/mnt/my\\040disk rw - ext4 /dev/sdd1 rw\n"
    "28 20 0:42 / {root}/mnt/stack rw - tmpfs tmpfs rw\n"
    "29 28 8:65 / {root}/mnt/stack rw - btrfs /dev/sde1 rw\n"
    "30 20 8:81 / {root}/mnt/cover/inner rw - ext4 /dev/sdf1 rw\n"
    "31 20 0:43 / {root}/mnt/cover rw - tmpfs tmpfs rw\n"
    "32 20 8:1 /var/lib/containers/hosts {root}/etc/hosts rw - ext4 /dev/sda1 rw\n"
    "33 20 8:1 /srv/share {root}/mnt/bind rw - ext4 /dev/sda1 rw\n"
    "34 20 7:0 / {root}/mnt/snap ro - squashfs /dev/loop0 ro\n";

// Replaces the volume sources while it lives; the system's come back after.
class FixtureVolumes {
public:
    FixtureVolumes(const TestRoot& root, std::string mountInfo, std::set<std::pair<unsigned, unsigned>> removable = {})
    {
        for (size_t at = mountInfo.find("{root}"); at != std::string::npos; at = mountInfo.find("{root}", at))
            mountInfo.replace(at, 6, root.Path());
        SetVolumeSources([mountInfo] { return mountInfo; },
                         [removable](unsigned major, unsigned minor) { return removable.count({major, minor}) != 0; });
    }
    ~FixtureVolumes() { SetVolumeSources({}, {}); }
    FixtureVolumes(const FixtureVolumes&) = delete;
    FixtureVolumes& operator=(const FixtureVolumes&) = delete;
};

// The fixture machine's mount table, its removable stick, its folders and
// its drive map, while it lives.
class FixtureMachine {
public:
    explicit FixtureMachine(const TestRoot& root) : root(root), volumes(root, fixtureMachineMounts, {{8, 17}})
    {
        for (const char* folder : {"proc", "mnt/data", "mnt/usb", "mnt/nfs", "mnt/ram", "mnt/my disk", "mnt/stack",
                                   "mnt/cover/inner", "mnt/bind", "mnt/snap"})
            std::filesystem::create_directories(root.Posix(folder));
        root.WriteFile("etc/hosts", "127.0.0.1 localhost\n");
        // Z: is E:'s volume too, so that no drive shows the fixture's "/".
        root.WriteFile("etc/drivemap", "E: " + root.Path() + "/mnt/data\nU: " + root.Path() + "/mnt/usb\nZ: " +
                                           root.Path() + "/mnt/data\n");
        ReloadDriveMap();
    }
    ~FixtureMachine()
    {
        std::filesystem::remove(root.Posix("etc/drivemap"));
        ReloadDriveMap();
    }
    FixtureMachine(const FixtureMachine&) = delete;
    FixtureMachine& operator=(const FixtureMachine&) = delete;

private:
    const TestRoot& root;
    FixtureVolumes volumes;
};

// A real mount on a folder (created when missing), taken down again when
// the object goes. Mounted() is false when this process may not mount (not
// root, or a container without the right), and the test then skips.
class ScopedMount {
public:
    ScopedMount(const std::string& source, const std::string& folder, const char* type, unsigned long flags = 0)
        : folder(folder)
    {
        std::filesystem::create_directories(folder);
        mounted = geteuid() == 0 && mount(source.c_str(), folder.c_str(), type, flags, nullptr) == 0;
    }
    ~ScopedMount()
    {
        if (mounted)
            umount2(folder.c_str(), MNT_DETACH);
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool Mounted() const { return mounted; }

private:
    std::string folder;
    bool mounted = false;
};
