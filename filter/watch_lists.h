// The watch and exclusion lists the service hands the daemon: UTF-16LE
// files of "device:path" lines (filter_device.h of the service), turned
// into POSIX folders through the volume map and the drive map. A path is
// watched when it lies at or below a watched folder and not at or below an
// excluded one. Folders are resolved again after the volumes changed.
#pragma once

#include "runtime/system/device_path.h"

#include <wx/string.h>

#include <string>
#include <vector>

class WatchLists {
public:
    // Reads a list file (Windows form); false with the reason, the lists
    // then being unchanged.
    bool Load(const wxString& listPath, bool exclusion, std::string& reason);
    // Maps the lists' device paths onto folders again.
    void Resolve();

    bool IsWatched(const std::string& posixPath) const;
    const std::vector<std::string>& WatchedFolders() const { return watchedFolders; }
    const std::vector<std::string>& ExcludedFolders() const { return excludedFolders; }

    // The device path that names a POSIX path in the log: its volume's
    // device and the path below the volume's root. Empty device when no
    // fixed volume holds it.
    DevicePath NameForLog(const std::string& posixPath) const;

private:
    struct VolumeRoot {
        wxString root;
        wxString device;
    };
    // The fixed volumes' roots, longest first, as of the last Resolve.
    std::vector<VolumeRoot> roots;
    std::vector<DevicePath> watched;
    std::vector<DevicePath> excluded;
    std::vector<std::string> watchedFolders;
    std::vector<std::string> excludedFolders;
};
