#include "runtime/system/device_path.h"

#include "runtime/system/volume_map.h"
#include "runtime/system/volume_paths.h"

namespace {

bool IsShareDevice(const wxString& device)
{
    return device.StartsWith(L"\\\\");
}

} // namespace

DevicePath MakeDevicePath(const wxString& path)
{
    if (path.length() == 2 && path[1] == L':') {
        const wxString device = GetVolumeDeviceForRoot(path + L"\\");
        if (!device.empty())
            return {device, L"\\"};
    }
    wxString root;
    wxString rest;
    if (!SplitVolumePath(path, root, rest))
        return {};
    wxString device = GetVolumeDeviceForRoot(root);
    if (device.empty() && IsShareDevice(root))
        device = root;
    return {device, rest};
}

wxString DevicePathToLocalPath(const DevicePath& devicePath)
{
    if (IsShareDevice(devicePath.device))
        return devicePath.device + devicePath.path;
    const wxString root = GetVolumeRootForDevice(devicePath.device);
    if (root.empty())
        return wxString();
    const bool rootEnds = root.EndsWith(L"\\");
    const bool pathBegins = devicePath.path.StartsWith(L"\\");
    if (rootEnds && pathBegins)
        return root + devicePath.path.Mid(1);
    return rootEnds || pathBegins ? root + devicePath.path : root + L"\\" + devicePath.path;
}

DevicePath ToLongDevicePath(const DevicePath& devicePath)
{
    const wxString localPath = DevicePathToLocalPath(devicePath);
    if (localPath.empty())
        return devicePath;
    const wxString longPath = GetLongPath(localPath);
    if (longPath.empty())
        return devicePath;
    // The inverse of DevicePathToLocalPath's join: a share device and its
    // path are joined as they are, a root and its path share one "\".
    const bool share = IsShareDevice(devicePath.device);
    const wxString root = share ? devicePath.device : GetVolumeRootForDevice(devicePath.device);
    if (!longPath.StartsWith(root))
        return MakeDevicePath(longPath);
    const size_t below = share || !root.EndsWith(L"\\") ? root.length() : root.length() - 1;
    return {devicePath.device, longPath.Mid(below)};
}
