/*
 * Converts between local paths and pairs of a volume device and a path below its root.
 * MakeDevicePath splits one path; FileDevicePaths does the same for many files and remembers the
 * volume of each folder, so that neighbours skip the lookup. ToLongDevicePath goes to a local path
 * and back to obtain the long name.
 */
#include "runtime/system/device_path.h"

#include "runtime/system/volume_map.h"
#include "runtime/system/volume_paths.h"

namespace {

bool IsShareDevice(const wxString& device)
{
    return device.StartsWith(L"\\\\");
}

wxString DeviceOfRoot(const wxString& root)
{
    const wxString device = GetVolumeDeviceForRoot(root);
    // A share root without a volume device stands for itself, which IsShareDevice later recognises
    // by its two leading backslashes.
    return device.empty() && IsShareDevice(root) ? root : device;
}

// A name that leaves the folder, or names it: its volume may be another.
bool NamesAFolder(const wxString& name)
{
    return name.empty() || name == L"." || name == L"..";
}

} // namespace

DevicePath MakeDevicePath(const wxString& path)
{
    // A bare "C:" is looked up as "C:\" and gives that volume's root; without a device it falls
    // through to the general split.
    if (path.length() == 2 && path[1] == L':') {
        const wxString device = GetVolumeDeviceForRoot(path + L"\\");
        if (!device.empty())
            return {device, L"\\"};
    }
    wxString root;
    wxString rest;
    if (!SplitVolumePath(path, root, rest))
        return {};
    return {DeviceOfRoot(root), rest};
}

DevicePath FileDevicePaths::Of(const wxString& file)
{
    const size_t last = file.rfind(L'\\');
    // The folder cache needs a plain file name after the last backslash; other forms are resolved
    // in full and not remembered.
    if (last == wxString::npos || file.find(L'/') != wxString::npos || NamesAFolder(file.Mid(last + 1)))
        return MakeDevicePath(file);
    const wxString folder = file.Left(last);
    const auto found = folders.find(folder);
    if (found != folders.end())
        return {found->second.device, PathBelowRoot(file, found->second.root)};
    wxString root;
    wxString rest;
    if (!SplitVolumePath(file, root, rest))
        return {};
    wxString device = DeviceOfRoot(root);
    // root is moved into the cache, but device is copied, because the return below still needs it.
    folders.emplace(folder, FolderVolume{std::move(root), device});
    return {std::move(device), std::move(rest)};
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
    // Both sides bring a backslash, so one is dropped: "C:\" and "\dir" join to "C:\dir".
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
    // If the long path no longer begins with the root, its length cannot be used to cut it, so the
    // path is split afresh.
    if (!longPath.StartsWith(root))
        return MakeDevicePath(longPath);
    // The root's own backslash stays with the path: for "C:\" below is 2, and "C:\dir" gives
    // "\dir".
    const size_t below = share || !root.EndsWith(L"\\") ? root.length() : root.length() - 1;
    return {devicePath.device, longPath.Mid(below)};
}
