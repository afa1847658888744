/*
 * Drives the lvm program to make, mount and remove snapshot volumes. Most operations first turn
 * the volume's root folder into a group, a volume name and a file system type, through the mount
 * table and lvs. A snapshot then exists in two places, as a logical volume in the group and as a
 * mount on its store folder, and the two are made in that order and taken down in reverse. Text
 * printed by lvm is cut into words or trimmed before use.
 */
#include "vss/providers/lvm_snapshot_provider.h"

#include "platform/system/run_program.h"
#include "platform/volumes/mount_info.h"
#include "runtime/log/log.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Trim(const std::string& text)
{
    // lvm pads its columns with blanks and ends them with a newline, so "  0\n" becomes "0"; text
    // of blanks alone gives an empty string.
    const size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// Read-only mounts of a snapshot must not replay the journal it carries.
const char* MountOptions(const std::string& fileSystem)
{
    if (fileSystem == "ext3" || fileSystem == "ext4")
        return "noload";
    // XFS refuses a second mount with a UUID already in use, and a snapshot has the same UUID as
    // its mounted origin; nouuid lifts that check.
    if (fileSystem == "xfs")
        return "nouuid,norecovery";
    return "";
}

} // namespace

bool LvmSnapshotProvider::RunLvm(const std::vector<std::string>& arguments, std::string* output)
{
    // The first path that can be executed is used and its result is final; the second is not tried
    // after a failed run.
    for (const char* program : {"/usr/sbin/lvm", "/sbin/lvm"})
        if (access(program, X_OK) == 0)
            return RunProgram(program, arguments, output);
    return false;
}

bool LvmSnapshotProvider::FindLogicalVolume(const std::string& rootFolder, LogicalVolume& volume)
{
    std::ifstream file("/proc/self/mountinfo");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const MountEntry* mount = nullptr;
    const std::vector<MountEntry> entries = ParseMountInfo(text);
    // The last match wins, since a later mount on the same folder covers the earlier ones.
    // Requiring root "/" leaves out bind mounts that show only a subfolder of a file system.
    for (const MountEntry& entry : entries)
        if (entry.mountPoint == rootFolder && entry.root == "/")
            mount = &entry;
    if (!mount || mount->source.rfind("/dev/", 0) != 0)
        return false;
    std::string output;
    if (!RunLvm({"lvs", "--noheadings", "-o", "vg_name,lv_name", "--", mount->source}, &output))
        return false;
    const std::vector<std::string> words = Words(output);
    // One volume prints exactly two words, its group and its name, such as "vg0 data". Other
    // output is not taken for a volume.
    if (words.size() != 2)
        return false;
    volume = LogicalVolume{words[0], words[1], mount->fileSystem};
    return true;
}

bool LvmSnapshotProvider::Supports(const std::string& rootFolder)
{
    LogicalVolume volume;
    return FindLogicalVolume(rootFolder, volume);
}

void LvmSnapshotProvider::RemoveSnapshotVolume(const std::string& group, const std::string& name)
{
    if (!RunLvm({"lvremove", "--force", "--", group + "/" + name}, nullptr))
        LogError("Failed to remove snapshot volume %s/%s", wxString::FromUTF8(group), wxString::FromUTF8(name));
}

HRESULT LvmSnapshotProvider::Create(const std::string& rootFolder, const std::string& name)
{
    LogicalVolume volume;
    if (!FindLogicalVolume(rootFolder, volume) || !EnsureSnapshotStoreFolder(rootFolder))
        return VSS_E_UNEXPECTED_PROVIDER_ERROR;
    std::string free;
    // Asked first so that a full group gets its own error code; lvcreate's failure is reported
    // only as a general one. When vgs itself fails, the attempt goes on and lvcreate decides.
    if (RunLvm({"vgs", "--noheadings", "--units", "b", "--nosuffix", "-o", "vg_free", "--", volume.group}, &free) &&
        Trim(free) == "0")
        return VSS_E_INSUFFICIENT_STORAGE;
    if (!RunLvm({"lvcreate", "--snapshot", "--extents", "50%FREE", "--name", name, "--",
                 volume.group + "/" + volume.name},
                nullptr)) {
        LogError("Failed to create snapshot volume of %s/%s", wxString::FromUTF8(volume.group),
                 wxString::FromUTF8(volume.name));
        return VSS_E_UNEXPECTED_PROVIDER_ERROR;
    }
    const std::string folder = SnapshotFolder(rootFolder, name);
    const std::string device = "/dev/" + volume.group + "/" + name;
    // The mount is tried only once the folder is made, and the file system type is that of the
    // origin, as the snapshot holds the same blocks.
    if (mkdir(folder.c_str(), 0700) != 0 ||
        mount(device.c_str(), folder.c_str(), volume.fileSystem.c_str(), MS_RDONLY | MS_NODEV | MS_NOSUID,
              MountOptions(volume.fileSystem)) != 0) {
        LogError("Failed to mount snapshot volume %s: %s", wxString::FromUTF8(device),
                 wxString::FromUTF8(strerror(errno)));
        // Undoes the steps so far: the empty folder goes, then the snapshot volume, which would
        // otherwise go on using up the group's space.
        rmdir(folder.c_str());
        RemoveSnapshotVolume(volume.group, name);
        return VSS_E_UNEXPECTED_PROVIDER_ERROR;
    }
    return S_OK;
}

bool LvmSnapshotProvider::Delete(const std::string& rootFolder, const std::string& name)
{
    LogicalVolume volume;
    const bool found = FindLogicalVolume(rootFolder, volume);
    const std::string folder = SnapshotFolder(rootFolder, name);
    // MNT_DETACH takes the mount off the folder at once, even with files open in it. It must come
    // before rmdir, which cannot remove a mount point. Both run even when the logical volume was
    // not found, so the folder does not depend on lvm.
    umount2(folder.c_str(), MNT_DETACH);
    rmdir(folder.c_str());
    if (!found)
        return false;
    RemoveSnapshotVolume(volume.group, name);
    return true;
}

void LvmSnapshotProvider::DeleteLeftovers(const std::string& rootFolder, const std::string& prefix)
{
    // Folders and volumes are cleaned in separate passes because either can be left without the
    // other: after a restart the mount is gone while the snapshot volume is still in the group.
    for (const std::string& name : ListSnapshotNames(rootFolder, prefix)) {
        const std::string folder = SnapshotFolder(rootFolder, name);
        umount2(folder.c_str(), MNT_DETACH);
        rmdir(folder.c_str());
    }
    LogicalVolume volume;
    std::string names;
    if (!FindLogicalVolume(rootFolder, volume) ||
        !RunLvm({"lvs", "--noheadings", "-o", "lv_name", "--", volume.group}, &names))
        return;
    // The list covers the whole volume group, ordinary volumes included, so the prefix alone
    // decides what is removed. An empty prefix would match every volume.
    for (const std::string& name : Words(names))
        if (name.rfind(prefix, 0) == 0)
            RemoveSnapshotVolume(volume.group, name);
}
