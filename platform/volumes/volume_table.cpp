/*
 * Turns the mount table and the drive letters into a sorted list of volumes. MountTree rebuilds
 * which mount lies on which, FindRootFolders picks the folders that start a volume, and
 * BuildVolumeTable groups them by device and folder inside the file system, so that several mounts
 * of one place become one volume. AddPathNames then gives each volume its Windows paths, and a
 * volume no drive reaches is dropped. The Find methods search the finished table and return
 * pointers into it, which hold only as long as its volumes stay unchanged.
 */
#include "platform/volumes/volume_table.h"

#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "platform/volumes/file_system_kinds.h"
#include "platform/volumes/mount_info.h"
#include "platform/volumes/volumes.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <cstdlib>
#include <cwctype>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <tuple>
#include <unordered_map>

namespace {

// Never waits on a server or an automounter: a stale network mount must not
// hang the caller.
bool IsFolder(const std::string& posixPath)
{
    struct statx info;
    return statx(AT_FDCWD, posixPath.empty() ? "/" : posixPath.c_str(),
                 AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE, &info) == 0 &&
           S_ISDIR(info.stx_mode);
}

// The folder with every link resolved, "" for "/" as the drive map keeps
// roots; false when it does not exist.
bool CanonicalFolder(const std::string& posixRoot, std::string& canonical)
{
    char resolved[PATH_MAX];
    if (!realpath(posixRoot.empty() ? "/" : posixRoot.c_str(), resolved))
        return false;
    canonical = resolved;
    if (canonical == "/")
        canonical.clear();
    return true;
}

// The character after the base must be a slash: /data2 is not below /data. An empty base, the
// root, takes each absolute path.
bool IsBelowOrAt(const std::string& path, const std::string& base)
{
    return path.compare(0, base.size(), base) == 0 && (path.size() == base.size() || path[base.size()] == '/');
}

// The mounts as path lookup meets them.
class MountTree {
public:
    // The ids are collected first, as a mount may be listed before its parent. A mount whose
    // parent is absent or is itself can only become the root, the first such one at "/"; at other
    // folders it stays out of reach of Resolve.
    explicit MountTree(std::vector<MountEntry> entries) : mounts(std::move(entries))
    {
        std::unordered_map<int, size_t> byId;
        for (size_t i = 0; i < mounts.size(); ++i)
            byId[mounts[i].id] = i;
        for (size_t i = 0; i < mounts.size(); ++i) {
            const bool hasParent = mounts[i].parentId != mounts[i].id && byId.count(mounts[i].parentId);
            if (hasParent)
                children[mounts[i].parentId].push_back(i);
            else if (mounts[i].mountPoint == "/" && root == npos)
                root = i;
        }
    }

    // The mounts that looking up the folder passes through, the one that
    // holds it last; empty when there is no root mount.
    std::vector<size_t> Resolve(const std::string& folder) const
    {
        // Walks the path prefix by prefix: for /mnt/usb it looks for mounts on /, /mnt and
        // /mnt/usb, each time among the children of the mount reached so far.
        std::vector<size_t> chain;
        if (root == npos)
            return chain;
        chain.push_back(root);
        Descend(chain, "/");
        size_t position = 0;
        while (position < folder.size()) {
            const size_t next = folder.find('/', position + 1);
            position = next == std::string::npos ? folder.size() : next;
            Descend(chain, folder.substr(0, position));
        }
        return chain;
    }

    // A mount is hidden when another covers its folder or a folder above it; looking up its mount
    // point then ends in that other mount.
    bool IsVisible(size_t index) const
    {
        const std::vector<size_t> chain = Resolve(mounts[index].mountPoint);
        return !chain.empty() && chain.back() == index;
    }

    // The whole chain counts, not just its end: a tmpfs on /dev/shm is left out when /dev is a
    // devtmpfs.
    bool PassesPseudo(const std::vector<size_t>& chain) const
    {
        return std::any_of(chain.begin(), chain.end(),
                           [this](size_t i) { return IsPseudoFileSystem(mounts[i].fileSystem); });
    }

    const MountEntry& operator[](size_t index) const { return mounts[index]; }
    size_t size() const { return mounts.size(); }

private:
    static constexpr size_t npos = ~size_t(0);

    // Follows the stack of mounts on one folder to its top.
    void Descend(std::vector<size_t>& chain, const std::string& folder) const
    {
        // A mount placed over another on the same folder is the child of the one below, so the
        // search repeats from each mount found until nothing lies on it there.
        for (;;) {
            const auto found = children.find(mounts[chain.back()].id);
            if (found == children.end())
                return;
            size_t top = npos;
            for (size_t child : found->second) {
                if (mounts[child].mountPoint == folder)
                    top = child;
            }
            if (top == npos)
                return;
            chain.push_back(top);
        }
    }

    std::vector<MountEntry> mounts;
    std::unordered_map<int, std::vector<size_t>> children;
    size_t root = npos;
};

// The start value is a parameter so that one hash can seed the next; unsigned char keeps bytes
// above 127 from being sign-extended.
std::uint64_t Fnv1a(const std::string& text, std::uint64_t hash)
{
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

constexpr std::uint64_t fnvOffset = 0xcbf29ce484222325ULL;

std::wstring Hex(std::uint64_t value, int digits)
{
    wchar_t text[17];
    std::swprintf(text, 17, L"%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

// Identifies a volume by place, not by mount: two bind mounts of one folder have equal keys.
struct VolumeKey {
    unsigned major;
    unsigned minor;
    std::string folder; // inside the file system
    bool operator<(const VolumeKey& other) const
    {
        return std::tie(major, minor, folder) < std::tie(other.major, other.minor, other.folder);
    }
};

// The names, the GUID and the serial number come from the key alone, so they stay the same across
// rebuilds while device numbers and folder do. The mount only decides the file system and drive
// type. Device 8:1 with folder "/" becomes \Device\HarddiskVolume8_1; another folder adds its
// hash.
Volume MakeVolume(const VolumeKey& key, const MountEntry& mount, const RemovableSource& removable)
{
    Volume volume;
    const std::wstring number = std::to_wstring(key.major) + L"_" + std::to_wstring(key.minor);
    volume.deviceName = L"\\Device\\HarddiskVolume" + number;
    if (key.folder != "/")
        volume.deviceName += L"_" + Hex(Fnv1a(key.folder, fnvOffset), 16);
    const std::string identity = std::to_string(key.major) + ":" + std::to_string(key.minor) + ":" + key.folder;
    const std::uint64_t high = Fnv1a(identity, fnvOffset);
    // Seeded with the first hash, this gives the other 64 of the GUID's 128 bits: high fills 8 + 4
    // + 4 digits, low 4 + 12.
    const std::uint64_t low = Fnv1a(identity, high);
    volume.guidPath = L"\\\\?\\Volume{" + Hex(high >> 32, 8) + L"-" + Hex((high >> 16) & 0xFFFF, 4) + L"-" +
                      Hex(high & 0xFFFF, 4) + L"-" + Hex(low >> 48, 4) + L"-" + Hex(low & 0xFFFFFFFFFFFFULL, 12) +
                      L"}\\";
    volume.serialNumber = static_cast<DWORD>(high);
    volume.fileSystem = mount.fileSystem;
    // The file-system type is tested before the device, so an image on a removable disk is a
    // CD-ROM. Major 0 belongs to no block device, and removable is not asked about it.
    if (IsNetworkFileSystem(mount.fileSystem))
        volume.driveType = DRIVE_REMOTE;
    else if (IsMemoryFileSystem(mount.fileSystem))
        volume.driveType = DRIVE_RAMDISK;
    else if (IsImageFileSystem(mount.fileSystem))
        volume.driveType = DRIVE_CDROM;
    else if (mount.major != 0 && removable(mount.major, mount.minor))
        volume.driveType = DRIVE_REMOVABLE;
    else
        volume.driveType = DRIVE_FIXED;
    return volume;
}

// "C:\a\b\" for the part below a drive's root ("" or "/a/b").
std::wstring WindowsForm(const std::wstring& drive, const std::string& below)
{
    std::wstring form = drive;
    size_t start = 0;
    while (start < below.size()) {
        const size_t end = below.find('/', start);
        const size_t stop = end == std::string::npos ? below.size() : end;
        if (stop > start)
            form += L"\\" + LinuxNameToWindows(below.substr(start, stop - start));
        start = stop + 1;
    }
    return form + L"\\";
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::towupper(text[i]) != std::towupper(prefix[i]))
            return false;
    }
    return true;
}

bool ShorterFirst(const std::wstring& left, const std::wstring& right)
{
    return left.size() != right.size() ? left.size() < right.size() : left < right;
}

// The folders that are volume roots (canonical, "" for "/"): visible mount
// points outside pseudo file systems, and the drives' folders; each with
// the mount that holds it.
std::map<std::string, size_t> FindRootFolders(const MountTree& mounts, const std::vector<VolumeDrive>& drives)
{
    std::map<std::string, size_t> rootFolders;
    for (size_t i = 0; i < mounts.size(); ++i) {
        const MountEntry& mount = mounts[i];
        if (!mounts.IsVisible(i) || mounts.PassesPseudo(mounts.Resolve(mount.mountPoint)))
            continue;
        // A network mount is not looked at: its server may not answer.
        if (IsNetworkFileSystem(mount.fileSystem) || IsFolder(mount.mountPoint))
            rootFolders[mount.mountPoint == "/" ? std::string() : mount.mountPoint] = i;
    }
    // A drive's folder need not be a mount point; the last mount of its chain holds it. emplace
    // keeps an entry already made for the same folder.
    for (const VolumeDrive& drive : drives) {
        const std::vector<size_t> chain = mounts.Resolve(drive.canonical.empty() ? "/" : drive.canonical);
        if (!chain.empty() && !mounts.PassesPseudo(chain))
            rootFolders.emplace(drive.canonical, chain.back());
    }
    return rootFolders;
}

// Adds the Windows forms of a root folder through every drive that holds it.
void AddPathNames(Volume& volume, const std::string& folder, const std::vector<VolumeDrive>& drives)
{
    for (const VolumeDrive& drive : drives) {
        // The root is tried as configured and with links resolved; when both give the same form,
        // the second is dropped as a duplicate. For drive D: at /srv/d, a link to /data, folder
        // /data/x gives D:\x\.
        for (const std::string* base : {&drive.root, &drive.canonical}) {
            if (!IsBelowOrAt(folder, *base))
                continue;
            const std::wstring form = WindowsForm(drive.letter, folder.substr(base->size()));
            std::string posixForm;
            if (std::find(volume.pathNames.begin(), volume.pathNames.end(), form) == volume.pathNames.end() &&
                ToPosixPath(form, posixForm)) {
                volume.pathNames.push_back(form);
                // Pushed together with the path name: the two lists run in parallel. The form is
                // converted back by ToPosixPath, as FindByRoot converts its argument, so the two
                // can be compared.
                volume.rootFolders.push_back(posixForm);
            }
        }
    }
}

// The path names (and their folders) shortest first.
void SortPathNames(Volume& volume)
{
    std::vector<size_t> order(volume.pathNames.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&volume](size_t a, size_t b) { return ShorterFirst(volume.pathNames[a], volume.pathNames[b]); });
    // The copy is the source of the reordering: writing in place would overwrite entries still to
    // be moved. Both lists take the same order, which keeps the pairs together.
    const Volume unsorted = volume;
    for (size_t i = 0; i < order.size(); ++i) {
        volume.pathNames[i] = unsorted.pathNames[order[i]];
        volume.rootFolders[i] = unsorted.rootFolders[order[i]];
    }
}

} // namespace

std::vector<VolumeDrive> ReadVolumeDrives()
{
    std::vector<VolumeDrive> drives;
    for (const DriveMapping& mapping : GetDriveMappings()) {
        std::string canonical;
        // Only roots of two characters, such as C:, count as drives. CanonicalFolder must run
        // before IsFolder, which tests its result and rejects a file.
        if (mapping.windowsRoot.size() == 2 && CanonicalFolder(mapping.posixRoot, canonical) && IsFolder(canonical))
            drives.push_back({mapping.windowsRoot, mapping.posixRoot, canonical});
    }
    return drives;
}

VolumeTable BuildVolumeTable(std::string_view mountInfo, const std::vector<VolumeDrive>& drives,
                             const RemovableSource& removable)
{
    const MountTree mounts(ParseMountInfo(mountInfo));

    std::map<VolumeKey, Volume> volumes;
    for (const auto& [folder, index] : FindRootFolders(mounts, drives)) {
        // The volume is the folder's place in its file system.
        const MountEntry& mount = mounts[index];
        const std::string mountPoint = mount.mountPoint == "/" ? std::string() : mount.mountPoint;
        // With "/" shortened to an empty string, cutting off the mount point leaves the part below
        // it with its slash: /srv for a folder /srv on the root mount.
        const std::string below = folder.substr(mountPoint.size());
        // Example: file-system folder /vol mounted at /mnt gives /vol/x for /mnt/x.
        const VolumeKey key{mount.major, mount.minor,
                            mount.root == "/" ? (below.empty() ? "/" : below) : mount.root + below};
        auto found = volumes.find(key);
        if (found == volumes.end())
            found = volumes.emplace(key, MakeVolume(key, mount, removable)).first;
        AddPathNames(found->second, folder, drives);
    }

    VolumeTable table;
    for (auto& [key, volume] : volumes) {
        // Also guarantees that front() in the last sort has an element.
        if (volume.pathNames.empty())
            continue;
        SortPathNames(volume);
        table.volumes.push_back(std::move(volume));
    }
    std::sort(table.volumes.begin(), table.volumes.end(),
              [](const Volume& a, const Volume& b) { return ShorterFirst(a.pathNames.front(), b.pathNames.front()); });
    return table;
}

const Volume* VolumeTable::FindByGuidName(const std::wstring& name) const
{
    std::wstring full = name;
    if (!StartsWithNoCase(full, L"\\\\?\\"))
        full = L"\\\\?\\" + full;
    if (full.empty() || full.back() != L'\\')
        full += L'\\';
    for (const Volume& volume : volumes) {
        if (full.size() == volume.guidPath.size() && StartsWithNoCase(full, volume.guidPath))
            return &volume;
    }
    return nullptr;
}

const Volume* VolumeTable::FindByRoot(const std::wstring& root) const
{
    if (StartsWithNoCase(root, L"\\\\?\\Volume{"))
        return FindByGuidName(root);
    std::string posixFolder;
    if (root.rfind(L"\\\\", 0) == 0 && !StartsWithNoCase(root, L"\\\\?\\"))
        return nullptr;
    if (!ToPosixPath(root, posixFolder))
        return nullptr;
    return FindByRootFolder(posixFolder);
}

const Volume* VolumeTable::FindByRootFolder(const std::string& posixFolder) const
{
    for (const Volume& volume : volumes) {
        // Whole folders are compared, so a folder inside a volume that is no root itself finds
        // nothing.
        if (std::find(volume.rootFolders.begin(), volume.rootFolders.end(), posixFolder) != volume.rootFolders.end())
            return &volume;
    }
    return nullptr;
}
