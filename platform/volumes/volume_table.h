// The volumes of this machine as the volume calls see them, built from the
// mount table, the drive map and the block devices, and kept until one of
// them changes. Internal to platform/volumes/; volumes.h describes the model.
//
// Thread-safety: ReadVolumeTable and ReadMountInfoText are safe from any
// thread; a table, once read, never changes.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct Volume {
    std::wstring guidPath;   // "\\?\Volume{...}\"
    std::wstring deviceName; // "\Device\HarddiskVolume8_1"
    DWORD driveType = 0;
    std::string fileSystem; // the Linux type
    DWORD serialNumber = 0;
    // Windows forms of the volume's root folders, each ending with "\",
    // the shortest first; rootFolders holds the POSIX form of each.
    std::vector<std::wstring> pathNames;
    std::vector<std::string> rootFolders;
};

struct VolumeTable {
    std::vector<Volume> volumes;
    // Differs between two tables built from different sources.
    std::uint64_t generation = 0;

    // "\\?\Volume{...}\" or "Volume{...}" (without the prefix and the
    // trailing backslash), any case.
    const Volume* FindByGuidName(const std::wstring& name) const;
    // A volume root in any Windows form that names one (a path name, with
    // or without its trailing backslash, drive letter in any case, or a
    // GUID path).
    const Volume* FindByRoot(const std::wstring& root) const;
    // The volume whose root is this POSIX folder (as ToPosixPath gives it).
    const Volume* FindByRootFolder(const std::string& posixFolder) const;
};

// A drive of the drive map (not a share) whose folder exists.
struct VolumeDrive {
    std::wstring letter;   // "C:"
    std::string root;      // as mapped, "" for "/"
    std::string canonical; // every link resolved
};

std::vector<VolumeDrive> ReadVolumeDrives();

using RemovableSource = std::function<bool(unsigned major, unsigned minor)>;

VolumeTable BuildVolumeTable(std::string_view mountInfo, const std::vector<VolumeDrive>& drives,
                             const RemovableSource& removable);

// The table as it stands now: the one kept, unless the mount table or the
// drives changed since it was built, or a test replaced the sources (then
// each call builds one).
std::shared_ptr<const VolumeTable> ReadVolumeTable();

// The text of /proc/self/mountinfo, or what a test put in its place
// (SetVolumeSources in volumes.h).
std::string ReadMountInfoText();
