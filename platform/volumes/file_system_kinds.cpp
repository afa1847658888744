/*
 * Sorts file-system type names by whole-string, case-sensitive lookup in fixed lists, and derives
 * the Windows name and flags from one NTFS-like list, so both agree on which types pass for NTFS.
 * A type in none of the lists is no error: the predicates return false and it keeps its own name.
 */
#include "platform/volumes/file_system_kinds.h"

#include <algorithm>
#include <array>

namespace {

template <size_t count>
bool IsOneOf(std::string_view type, const std::array<std::string_view, count>& types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The count is part of the type: one entry too many does not compile, while a count set too high
// leaves empty entries that match an empty type.
constexpr std::array<std::string_view, 23> pseudoTypes = {
    "proc",       "sysfs",   "cgroup",    "cgroup2",     "devpts",   "devtmpfs", "mqueue",   "debugfs",
    "tracefs",    "securityfs", "pstore", "bpf",         "autofs",   "configfs", "fusectl",  "hugetlbfs",
    "binfmt_misc", "efivarfs", "selinuxfs", "rpc_pipefs", "nsfs",    "nfsd",     "fuse.lxcfs",
};

// FUSE mounts are matched with their subtype, so "fuse.sshfs" is found while plain "fuse" is not.
constexpr std::array<std::string_view, 19> networkTypes = {
    "nfs",        "nfs4",      "cifs",      "smb3",          "smbfs",          "ncpfs",      "9p",
    "virtiofs",   "afs",       "ceph",      "glusterfs",     "lustre",         "sshfs",      "fuse.sshfs",
    "fuse.rclone", "fuse.s3fs", "fuse.gvfsd-fuse", "fuse.glusterfs", "fuse.davfs2",
};

constexpr std::array<std::string_view, 2> memoryTypes = {"tmpfs", "ramfs"};

constexpr std::array<std::string_view, 5> imageTypes = {"iso9660", "udf", "squashfs", "erofs", "cramfs"};

// Owners, permission bits and hard links, as NTFS keeps them.
constexpr std::array<std::string_view, 8> ntfsLikeTypes = {"ext2", "ext3", "ext4", "xfs",
                                                           "btrfs", "f2fs", "zfs", "overlay"};

} // namespace

bool IsPseudoFileSystem(std::string_view type)
{
    return IsOneOf(type, pseudoTypes);
}

bool IsNetworkFileSystem(std::string_view type)
{
    return IsOneOf(type, networkTypes);
}

bool IsMemoryFileSystem(std::string_view type)
{
    return IsOneOf(type, memoryTypes);
}

bool IsImageFileSystem(std::string_view type)
{
    return IsOneOf(type, imageTypes);
}

std::wstring WindowsFileSystemName(std::string_view type)
{
    if (IsOneOf(type, ntfsLikeTypes))
        return L"NTFS";
    std::wstring name;
    // Only ASCII a to z change, whatever the locale: "fuse.sshfs" becomes "FUSE.SSHFS".
    for (char c : type)
        name += static_cast<wchar_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : static_cast<unsigned char>(c));
    return name;
}

DWORD WindowsFileSystemFlags(std::string_view type)
{
    // These three bits make 0x7 for each type; an NTFS-like one such as ext4 ends with 0x40008F.
    DWORD flags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    if (IsOneOf(type, ntfsLikeTypes))
        flags |= FILE_PERSISTENT_ACLS | FILE_SUPPORTS_REPARSE_POINTS | FILE_SUPPORTS_HARD_LINKS;
    return flags;
}
