// ReadVolumeTable, ReadMountInfoText and SetVolumeSources: the table kept
// between calls, since building it costs far more than the lookups that
// need it.
#include "platform/drives/drive_map.h"
#include "platform/volumes/mount_table_watch.h"
#include "platform/volumes/volume_table.h"
#include "platform/volumes/volumes.h"

#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

namespace {

bool IsRemovableDevice(unsigned major, unsigned minor)
{
    // A partition has no "removable" of its own; its disk is the folder above.
    const std::string device = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    std::string flag = ReadSystemFile((device + "/removable").c_str());
    if (flag.empty())
        flag = ReadSystemFile((device + "/../removable").c_str());
    return !flag.empty() && flag[0] == '1';
}

// What a drive's folder is: enough to notice it come, go or be replaced, at
// one statx (a rename of a folder above it that a link still leads through
// goes unnoticed, like one above a mount point).
struct DriveIdentity {
    std::wstring letter;
    std::string root;
    bool folder = false;
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
    std::uint64_t inode = 0;
    bool operator==(const DriveIdentity&) const = default;
};

std::vector<DriveIdentity> ReadDriveIdentities()
{
    std::vector<DriveIdentity> identities;
    for (const DriveMapping& mapping : GetDriveMappings()) {
        if (mapping.windowsRoot.size() != 2)
            continue;
        DriveIdentity identity{mapping.windowsRoot, mapping.posixRoot};
        // "/" is a folder for good; the mount table's watch sees a new root.
        struct statx info;
        if (mapping.posixRoot.empty())
            identity.folder = true;
        else if (statx(AT_FDCWD, mapping.posixRoot.c_str(), AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                       STATX_TYPE | STATX_INO, &info) == 0) {
            identity.folder = S_ISDIR(info.stx_mode);
            identity.deviceMajor = info.stx_dev_major;
            identity.deviceMinor = info.stx_dev_minor;
            identity.inode = info.stx_ino;
        }
        identities.push_back(std::move(identity));
    }
    return identities;
}

struct Cache {
    std::mutex mutex;
    // What tests put in place of the system's sources.
    std::function<std::string()> mountInfoSource;
    RemovableSource removableSource;
    MountTableWatch mountTable;
    std::vector<DriveIdentity> driveIdentities;
    std::vector<VolumeDrive> drives;
    std::shared_ptr<const VolumeTable> table;
    std::uint64_t generation = 0;
};

// Never destroyed: a volume call from another static's destructor still works.
Cache& TheCache()
{
    static Cache* cache = new Cache;
    return *cache;
}

std::shared_ptr<const VolumeTable> Build(Cache& cache, std::string_view mountInfo, const RemovableSource& removable)
{
    auto table = std::make_shared<VolumeTable>(BuildVolumeTable(mountInfo, cache.drives, removable));
    table->generation = ++cache.generation;
    return table;
}

} // namespace

void SetVolumeSources(std::function<std::string()> mountInfo, std::function<bool(unsigned, unsigned)> removable)
{
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    cache.mountInfoSource = std::move(mountInfo);
    cache.removableSource = std::move(removable);
    cache.table.reset();
}

std::string ReadMountInfoText()
{
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    if (cache.mountInfoSource)
        return cache.mountInfoSource();
    bool reread = false;
    const std::string& text = cache.mountTable.Text(reread);
    if (reread)
        cache.table.reset();
    return text;
}

std::shared_ptr<const VolumeTable> ReadVolumeTable()
{
    Cache& cache = TheCache();
    std::vector<DriveIdentity> identities = ReadDriveIdentities();
    std::lock_guard lock(cache.mutex);
    static const RemovableSource systemRemovable(IsRemovableDevice);
    const RemovableSource& removable = cache.removableSource ? cache.removableSource : systemRemovable;
    if (cache.mountInfoSource) {
        cache.drives = ReadVolumeDrives();
        return Build(cache, cache.mountInfoSource(), removable);
    }
    bool reread = false;
    const std::string& text = cache.mountTable.Text(reread);
    // A drive's folder may come, go or be linked elsewhere without a mount.
    if (reread || identities != cache.driveIdentities || !cache.table) {
        cache.driveIdentities = std::move(identities);
        cache.drives = ReadVolumeDrives();
        cache.table = Build(cache, text, removable);
    }
    return cache.table;
}

std::uint64_t GetVolumeGeneration()
{
    return ReadVolumeTable()->generation;
}
