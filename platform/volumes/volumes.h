// Volumes, their device names and mount points, as the volume-management
// calls report them. Used by the volume map of the shared runtime, which
// turns paths into the device paths that the change journal keeps.
//
// Model. The volumes are built from /proc/self/mountinfo and the drive map
// and kept until either changes (the kernel reports each mount and unmount),
// so that a mount shows at once:
// - A volume is a folder of a file system that is the root of a drive of
//   the drive map or a mount point, identified by the file system's device
//   number (major:minor) and that folder's path inside the file system. A
//   drive is a volume root even where its folder is no mount point (a test
//   root); a bind mount of a sub-folder is a volume of its own.
// - Its path names are every Windows form of its root folders, through
//   every drive that holds them, each ending with "\", the shortest first
//   (so a drive letter comes before a mount folder). Mount points that no
//   drive holds, and mounts of a single file, are no volumes.
// - Device name: "\Device\HarddiskVolume<major>_<minor>" for a volume at
//   its file system's root, with "_<16 hex digits>" (a hash of the folder's
//   path inside the file system) appended for any other folder. The GUID
//   name "\\?\Volume{...}\" is derived from the same identity. Both stay
//   the same as long as the file system stays mounted with that device
//   number (major 0 numbers are handed out at mount time).
// - Drive type: network file systems (nfs, cifs, smb3, sshfs, ...) are
//   DRIVE_REMOTE, tmpfs and ramfs DRIVE_RAMDISK, read-only images
//   (iso9660, squashfs, ...) DRIVE_CDROM, block devices that the kernel
//   marks removable (/sys/dev/block/M:m/removable, or its disk's)
//   DRIVE_REMOVABLE; everything else, the overlay root of a container
//   included, is DRIVE_FIXED.
// - Pseudo file systems (proc, sysfs, cgroup, devpts, devtmpfs, ...) and
//   whatever is mounted inside them are left out; of mounts stacked on one
//   folder only the top one counts, and mounts hidden below another mount
//   are left out.
// - File-system name: see WindowsFileSystemName (file_system_kinds.h):
//   ext2/3/4, xfs, btrfs, f2fs, zfs and overlay report "NTFS".
// - There are no substituted drives here: every drive is a volume root.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>
#include <functional>
#include <string>

constexpr DWORD DRIVE_UNKNOWN = 0;
constexpr DWORD DRIVE_NO_ROOT_DIR = 1;
constexpr DWORD DRIVE_REMOVABLE = 2;
constexpr DWORD DRIVE_FIXED = 3;
constexpr DWORD DRIVE_REMOTE = 4;
constexpr DWORD DRIVE_CDROM = 5;
constexpr DWORD DRIVE_RAMDISK = 6;

constexpr DWORD ERROR_DIR_NOT_ROOT = 144;

// Enumeration of the volumes' GUID paths ("\\?\Volume{...}\"), over the
// volumes present at the first call. A buffer too small fails with
// ERROR_FILENAME_EXCED_RANGE; the end with ERROR_NO_MORE_FILES.
HANDLE FindFirstVolumeW(wchar_t* volumeName, DWORD length);
BOOL FindNextVolumeW(HANDLE search, wchar_t* volumeName, DWORD length);
BOOL FindVolumeClose(HANDLE search);

// The device of a volume GUID name without "\\?\" and the trailing "\"
// ("Volume{...}"), or of a drive ("C:"): the device name followed by two
// nulls. Returns the characters stored, 0 on failure (ERROR_FILE_NOT_FOUND
// for an unknown name, ERROR_INSUFFICIENT_BUFFER).
DWORD QueryDosDeviceW(const wchar_t* deviceName, wchar_t* targetPath, DWORD length);

// The path names of a volume ("\\?\Volume{...}\"): each with its null, then
// one more null. *returnLength receives the characters needed; a buffer too
// small (or none) fails with ERROR_MORE_DATA. An unknown volume fails with
// ERROR_FILE_NOT_FOUND, a name of another form with ERROR_INVALID_NAME.
BOOL GetVolumePathNamesForVolumeNameW(const wchar_t* volumeName, wchar_t* pathNames, DWORD length,
                                      DWORD* returnLength);

// The GUID path ("\\?\Volume{...}\") of the volume whose root is the
// mount point given (a path name or GUID path ending with "\"). A path
// without its trailing "\" fails with ERROR_INVALID_PARAMETER, one that is
// no volume root with ERROR_INVALID_PARAMETER as well, a buffer too small
// with ERROR_FILENAME_EXCED_RANGE.
BOOL GetVolumeNameForVolumeMountPointW(const wchar_t* mountPoint, wchar_t* volumeName, DWORD length);

// The drive type of a volume root: a path name or GUID path (the trailing
// "\" may be left off), or a share root "\\server\share\" (DRIVE_REMOTE).
// Any other path gives DRIVE_NO_ROOT_DIR; null stands for the root of the
// current directory's volume.
DWORD GetDriveTypeW(const wchar_t* rootPath);

// Label (always empty), serial number, longest name and file system of a
// volume root (as for GetDriveTypeW, not a share); any pointer may be null.
// A path that is no volume root fails with ERROR_DIR_NOT_ROOT, a buffer too
// small with ERROR_INSUFFICIENT_BUFFER.
BOOL GetVolumeInformationW(const wchar_t* rootPath, wchar_t* volumeName, DWORD volumeNameSize, DWORD* serialNumber,
                           DWORD* maximumComponentLength, DWORD* fileSystemFlags, wchar_t* fileSystemName,
                           DWORD fileSystemNameSize);

// The volume root of a path, a prefix of its full path (GetFullPathNameW)
// with a trailing "\": the longest prefix that is a volume root, else the
// drive root; "\\server\share\" for a share path; the GUID path for a path
// below one. The path need not exist. A buffer too small fails with
// ERROR_FILENAME_EXCED_RANGE.
BOOL GetVolumePathNameW(const wchar_t* fileName, wchar_t* volumePathName, DWORD length);

// A number that changes whenever the volumes may have changed (on every
// call while a test's sources are in place), so that what is built from
// them can be kept until then.
std::uint64_t GetVolumeGeneration();

// Replaces what the volume calls read of the system: the text of
// /proc/self/mountinfo, and whether a block device is removable. Empty
// functions restore the system's. For tests only.
void SetVolumeSources(std::function<std::string()> mountInfo,
                      std::function<bool(unsigned major, unsigned minor)> removable);
