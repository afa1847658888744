// What a Linux file-system type means for the volume calls: whether it is a
// volume at all, what kind of drive it is, and the file-system name and
// flags that GetVolumeInformationW reports for it.
//
// Thread-safety: pure functions.
#pragma once

#include "platform/base/win_types.h"

#include <string>
#include <string_view>

// Kernel interfaces that hold no user files (proc, sysfs, cgroup, devpts,
// devtmpfs, ...): neither they nor anything mounted inside them is a volume.
bool IsPseudoFileSystem(std::string_view type);

// File systems served by another machine (nfs, cifs, smb3, sshfs, 9p, ...).
bool IsNetworkFileSystem(std::string_view type);

// File systems in memory (tmpfs, ramfs): RAM disks.
bool IsMemoryFileSystem(std::string_view type);

// Read-only images (iso9660, udf, squashfs, erofs): reported as optical
// discs, so that package images are no backup roots.
bool IsImageFileSystem(std::string_view type);

// The name GetVolumeInformationW reports. File systems that keep owners,
// permissions and hard links as NTFS does (ext2/3/4, xfs, btrfs, f2fs, zfs,
// and overlay, the root of a container) report "NTFS", so that the code that
// looks for an NTFS volume finds them; every other type reports its own
// name in upper case ("TMPFS", "VFAT", "NFS4").
std::wstring WindowsFileSystemName(std::string_view type);

constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x00000001;
constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x00000002;
constexpr DWORD FILE_UNICODE_ON_DISK = 0x00000004;
constexpr DWORD FILE_PERSISTENT_ACLS = 0x00000008;
constexpr DWORD FILE_SUPPORTS_REPARSE_POINTS = 0x00000080;
constexpr DWORD FILE_SUPPORTS_HARD_LINKS = 0x00400000;

// The file-system flags of GetVolumeInformationW.
DWORD WindowsFileSystemFlags(std::string_view type);
