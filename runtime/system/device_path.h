// Device paths: a file named by its volume's device name and the path below
// the volume's root, the form in which the filter driver and the change
// journal name files, converted to and from local paths through the volume
// map (volume_map.h).
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include <wx/string.h>

#include <unordered_map>
#include <vector>

struct DevicePath {
    // The volume's device name ("\Device\HarddiskVolume8_1"), or for a
    // network path its share root ("\\server\share\"); empty when unknown.
    wxString device;
    // The rest below the volume's root, beginning with "\" ("\" for the root).
    wxString path;
};

using DevicePathArray = std::vector<DevicePath>;

// A bare drive ("C:") whose root is in the map gives (its device, "\").
// Otherwise the path is split at its volume root (SplitVolumePath): the
// device is the map's for that root, or the root itself for a root that
// begins with "\\", or empty; a path that cannot be split gives two empty
// texts.
DevicePath MakeDevicePath(const wxString& path);

// MakeDevicePath of many files: the files of one folder lie on its volume,
// whose root is looked up once for the folder rather than for each file (a
// look-up reads the volume table and converts each of the path's folders).
// Only for files: a folder may be the root of a volume of its own.
// Thread-safety: one object per thread.
class FileDevicePaths {
public:
    DevicePath Of(const wxString& file);

private:
    struct FolderVolume {
        wxString root;
        wxString device;
    };
    std::unordered_map<wxString, FolderVolume> folders;
};

// The device's root joined with the path by one "\"; for a device that
// begins with "\\" the two joined as they are; empty for an unknown device.
wxString DevicePathToLocalPath(const DevicePath& devicePath);

// The device path of the local path's long-name form: the same device with
// the long path below its root, or, when the long path no longer lies below
// that root, MakeDevicePath of the long path. An unknown device gives the
// input unchanged.
DevicePath ToLongDevicePath(const DevicePath& devicePath);
