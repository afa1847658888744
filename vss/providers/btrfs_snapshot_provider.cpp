/*
 * Makes, finds and deletes btrfs snapshots by sending ioctls to open folder descriptors. Creating
 * one opens the volume root as the source and the store folder as the place for the new subvolume,
 * then passes both to the kernel with the name. Deleting needs only the store folder and the name.
 * The start-up clean-up lists the store folder by prefix and sends what proves to be a subvolume
 * through the same delete.
 */
#include "vss/providers/btrfs_snapshot_provider.h"

#include "platform/base/scoped_descriptor.h"
#include "runtime/log/log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// The inode number of every subvolume's top folder.
constexpr ino_t kSubvolumeRootInode = 256;

int OpenFolder(const std::string& folder)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so the
    // ioctls cannot be led to another folder.
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

bool BtrfsSnapshotProvider::Supports(const std::string& rootFolder)
{
    struct statfs fileSystem;
    struct stat folder;
    // The inode test counts only together with the file system test: 256 marks a subvolume top on
    // btrfs, but is an ordinary number elsewhere.
    return statfs(rootFolder.c_str(), &fileSystem) == 0 && fileSystem.f_type == BTRFS_SUPER_MAGIC &&
           stat(rootFolder.c_str(), &folder) == 0 && folder.st_ino == kSubvolumeRootInode;
}

HRESULT BtrfsSnapshotProvider::Create(const std::string& rootFolder, const std::string& name)
{
    if (name.size() >= BTRFS_SUBVOL_NAME_MAX || !EnsureSnapshotStoreFolder(rootFolder))
        return VSS_E_UNEXPECTED_PROVIDER_ERROR;
    const ScopedDescriptor source(OpenFolder(rootFolder));
    const ScopedDescriptor store(OpenFolder(SnapshotStoreFolder(rootFolder)));
    if (source.Get() < 0 || store.Get() < 0)
        return VSS_E_UNEXPECTED_PROVIDER_ERROR;
    // Zeroed so that the name copied below, which is shorter than its array, ends in a null byte.
    btrfs_ioctl_vol_args_v2 arguments{};
    arguments.fd = source.Get();
    arguments.flags = BTRFS_SUBVOL_RDONLY;
    std::memcpy(arguments.name, name.c_str(), name.size());
    if (ioctl(store.Get(), BTRFS_IOC_SNAP_CREATE_V2, &arguments) != 0) {
        // Kept before logging, which may change errno, because the return value below depends on
        // it.
        const int error = errno;
        LogError("Failed to snapshot btrfs volume %s: %s", wxString::FromUTF8(rootFolder),
                 wxString::FromUTF8(strerror(error)));
        return error == ENOSPC || error == EDQUOT ? VSS_E_INSUFFICIENT_STORAGE : VSS_E_UNEXPECTED_PROVIDER_ERROR;
    }
    return S_OK;
}

bool BtrfsSnapshotProvider::Delete(const std::string& rootFolder, const std::string& name)
{
    const ScopedDescriptor store(OpenFolder(SnapshotStoreFolder(rootFolder)));
    btrfs_ioctl_vol_args arguments{};
    if (store.Get() < 0 || name.size() >= sizeof arguments.name)
        return false;
    std::memcpy(arguments.name, name.c_str(), name.size());
    if (ioctl(store.Get(), BTRFS_IOC_SNAP_DESTROY, &arguments) != 0) {
        LogError("Failed to delete btrfs snapshot %s: %s", wxString::FromUTF8(SnapshotFolder(rootFolder, name)),
                 wxString::FromUTF8(strerror(errno)));
        return false;
    }
    return true;
}

void BtrfsSnapshotProvider::DeleteLeftovers(const std::string& rootFolder, const std::string& prefix)
{
    for (const std::string& name : ListSnapshotNames(rootFolder, prefix)) {
        struct stat folder;
        // An ordinary folder or a symbolic link that happens to carry the prefix is left alone;
        // lstat looks at the link itself.
        if (lstat(SnapshotFolder(rootFolder, name).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
            folder.st_ino == kSubvolumeRootInode)
            Delete(rootFolder, name);
    }
}
