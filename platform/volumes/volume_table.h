// The volumes of this machine as the volume calls see them, built afresh
// from the mount table, the drive map and the block devices on each call.
// Internal to platform/volumes/; volumes.h describes the model.
#pragma once

#include "platform/base/win_types.h"

#include <string>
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

VolumeTable ReadVolumeTable();

// The text of /proc/self/mountinfo, or what a test put in its place
// (SetVolumeSources in volumes.h).
std::string ReadMountInfoText();
