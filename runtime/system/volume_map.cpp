/*
 * Enumerates the system's volumes and records their roots: those of fixed disks in two maps
 * between root and device, the others in a set. Rebuild fills the one static VolumeMap through
 * AddVolume and GetPathNames. Lookups reach it through BuiltMap, which builds it on first use but
 * does not look for later changes; that is left to RefreshVolumeMap. Map access runs under one
 * recursive mutex, so while a caller holds it through LockVolumeMap, no other thread can rebuild
 * the map between two lookups.
 */
#include "runtime/system/volume_map.h"

#include "platform/files/files.h"
#include "platform/volumes/volumes.h"
#include "runtime/log/log.h"
#include "runtime/system/optional_functions.h"
#include "runtime/system/symbolic_links.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace {

struct VolumeMap {
    std::map<wxString, wxString> rootsToDevices;
    std::map<wxString, wxString> devicesToRoots;
    std::set<wxString> nonFixedRoots;
    // The first three characters of the Windows folder ("C:\").
    wxString systemDriveRoot;
    // Set even by a rebuild that failed, so lookups do not enumerate the volumes again; only
    // RefreshVolumeMap retries.
    bool built = false;
    // The volumes' generation it was built from, and whether every volume
    // could be read then.
    std::uint64_t generation = 0;
    bool complete = false;
};

// Made on first use, so that it exists before any static caller needs it.
std::recursive_mutex& MapMutex()
{
    // Recursive because a thread that holds the lock through LockVolumeMap takes it again in each
    // lookup.
    static std::recursive_mutex mutex;
    return mutex;
}

VolumeMap& Map()
{
    static VolumeMap map;
    return map;
}

constexpr DWORD volumeNameLength = 1023;
constexpr DWORD deviceNameLength = 1024;

// The path names of a volume ("\\?\Volume{...}\"); false, logged, when they
// cannot be had.
bool GetPathNames(const wchar_t* volumeName, std::wstring& list)
{
    OptionalApis& apis = LoadOptionalApis();
    DWORD needed = 0;
    // A first call without a buffer must fail with ERROR_MORE_DATA and the size.
    if (!apis.GetVolumePathNamesForVolumeNameW)
        SetLastError(ERROR_PROC_NOT_FOUND);
    else if (!apis.GetVolumePathNamesForVolumeNameW(volumeName, nullptr, 0, &needed) &&
             GetLastError() == ERROR_MORE_DATA) {
        // The size is in characters and covers the null after each name and the one that ends the
        // list.
        std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[needed]);
        if (!buffer) {
            LogError("Failed to allocate memory for mount point names");
            return false;
        }
        if (apis.GetVolumePathNamesForVolumeNameW(volumeName, buffer.get(), needed, &needed)) {
            // Assigned by length, since the text has nulls inside; a plain C string copy would
            // keep the first name only.
            list.assign(buffer.get(), needed);
            return true;
        }
    }
    // Reached when the function is absent or a call failed, for instance because the list grew
    // between the two calls. The missing function sets its own error code above so that this line
    // has one to report.
    LogError("Failed to retrieve mount point names: %08x", GetLastError());
    return false;
}

// False, logged, when the volume could not be read.
bool AddVolume(VolumeMap& map, const std::wstring& volumeName)
{
    // QueryDosDeviceW takes the name without "\\?\" and the trailing "\".
    const std::wstring dosName = volumeName.substr(4, volumeName.size() - 5);
    wchar_t device[deviceNameLength];
    if (QueryDosDeviceW(dosName.c_str(), device, deviceNameLength) == 0) {
        LogSysError("Failed to find the device of volume %s", volumeName);
        return false;
    }
    const wxString deviceName = ResolveSymbolicLink(device);
    const DWORD driveType = GetDriveTypeW(volumeName.c_str());
    // A volume without a usable root adds nothing but counts as read, so it does not make every
    // refresh rebuild the map.
    if (driveType == DRIVE_NO_ROOT_DIR)
        return true;
    std::wstring list;
    if (!GetPathNames(volumeName.c_str(), list))
        return false;
    // Walks names that each end in a null, up to an empty one. For "C:\", null, "D:\m\", null,
    // null, the first name ends at 3, the second runs from 4 to 9, and the null at 10 stops the
    // loop. A volume mounted nowhere has an empty list and adds no root.
    for (size_t start = 0; start < list.size() && list[start] != L'\0';) {
        const size_t end = list.find(L'\0', start);
        const wxString root = list.substr(start, end - start);
        if (driveType == DRIVE_FIXED) {
            map.rootsToDevices[root] = deviceName;
            // Unlike the assignment above, emplace keeps an existing entry, so a device with
            // several roots maps back to the first.
            map.devicesToRoots.emplace(deviceName, root);
        } else {
            map.nonFixedRoots.insert(root);
        }
        start = end == std::wstring::npos ? list.size() : end + 1;
    }
    return true;
}

void Rebuild(VolumeMap& map)
{
    map.rootsToDevices.clear();
    map.devicesToRoots.clear();
    map.nonFixedRoots.clear();
    wchar_t windows[MAX_PATH + 1];
    const DWORD length = GetWindowsDirectoryW(windows, MAX_PATH + 1);
    // A failed call returns 0, and a buffer that is too small gives the needed size, above
    // MAX_PATH; both leave the root empty. "C:\Windows" has length 10 and gives "C:\".
    map.systemDriveRoot = length >= 3 && length <= MAX_PATH ? wxString(windows, 3) : wxString();
    map.built = true;
    // Taken first: a change while the map is built makes the next refresh build it again.
    map.generation = GetVolumeGeneration();
    // Stays false through the early return below, so the next refresh tries again after a failed
    // enumeration.
    map.complete = false;
    wchar_t volumeName[volumeNameLength + 1];
    HANDLE search = FindFirstVolumeW(volumeName, volumeNameLength);
    if (search == INVALID_HANDLE_VALUE) {
        // A system that reports no volumes at all was still read in full; the map is then empty
        // and complete.
        map.complete = GetLastError() == ERROR_NO_MORE_FILES;
        if (!map.complete)
            LogSysError("Failed to enumerate volumes");
        return;
    }
    // AddVolume stands left of the && in the loop so that it still runs for the volumes after one
    // that failed.
    bool complete = true;
    do
        complete = AddVolume(map, volumeName) && complete;
    while (FindNextVolumeW(search, volumeName, volumeNameLength));
    map.complete = complete;
    FindVolumeClose(search);
}

// The map, built when no refresh has run yet. REQUIRES: the lock held.
VolumeMap& BuiltMap()
{
    VolumeMap& map = Map();
    if (!map.built)
        Rebuild(map);
    return map;
}

} // namespace

void RefreshVolumeMap()
{
    std::lock_guard lock(MapMutex());
    VolumeMap& map = Map();
    // A new map is not complete, so the first refresh builds it whatever the generation is.
    if (!map.complete || map.generation != GetVolumeGeneration())
        Rebuild(map);
}

// Each call with true needs one with false from the same thread, since a mutex may be released
// only by its owner.
void LockVolumeMap(bool lock)
{
    if (lock)
        MapMutex().lock();
    else
        MapMutex().unlock();
}

bool IsKnownVolumeDevice(const wxString& device)
{
    std::lock_guard lock(MapMutex());
    return BuiltMap().devicesToRoots.count(device) != 0;
}

wxString GetVolumeRootForDevice(const wxString& device)
{
    std::lock_guard lock(MapMutex());
    const VolumeMap& map = BuiltMap();
    const auto found = map.devicesToRoots.find(device);
    return found == map.devicesToRoots.end() ? wxString() : found->second;
}

wxString GetVolumeDeviceForRoot(const wxString& root)
{
    std::lock_guard lock(MapMutex());
    const VolumeMap& map = BuiltMap();
    const auto found = map.rootsToDevices.find(root);
    return found == map.rootsToDevices.end() ? wxString() : found->second;
}

std::set<wxString> GetVolumeRoots()
{
    std::lock_guard lock(MapMutex());
    std::set<wxString> roots;
    for (const auto& [root, device] : BuiltMap().rootsToDevices)
        roots.insert(root);
    return roots;
}

bool IsSystemDriveRoot(const wxString& path)
{
    std::lock_guard lock(MapMutex());
    return !path.empty() && path == BuiltMap().systemDriveRoot;
}

bool NtfsVolumeExists()
{
    // Walks a copy of the roots, so this function does not hold the lock while it asks each volume
    // for its file system. A volume that cannot answer is passed over.
    for (const wxString& root : GetVolumeRoots()) {
        wchar_t fileSystem[MAX_PATH + 1];
        if (GetVolumeInformationW(root.wc_str(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH + 1) &&
            wxString(fileSystem) == L"NTFS")
            return true;
    }
    return false;
}

bool IsNonVolumeReparsePoint(const wxString& path)
{
    return IsNonVolumeReparsePoint(path, GetFileAttributesW(path.wc_str()));
}

bool IsNonVolumeReparsePoint(const wxString& path, DWORD attributes)
{
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // The map's roots end with "\", so "C:\mnt" has to be looked up as "C:\mnt\".
    const wxString root = path.EndsWith(L"\\") ? path : path + L"\\";
    std::lock_guard lock(MapMutex());
    return BuiltMap().rootsToDevices.count(root) == 0;
}

bool IsRemovableOrNetworkPath(const wxString& path)
{
    // The length test keeps path[2] from being read when the path is just "\\", which counts as a
    // share. "\\srv\x" returns here, while "\\?\C:\x" goes on to the roots.
    if (path.StartsWith(L"\\\\") && (path.length() < 3 || (path[2] != L'?' && path[2] != L'.')))
        return true;
    std::lock_guard lock(MapMutex());
    // Because a root ends with "\", "C:\m\" matches "C:\m\a" but not "C:\m2\a".
    for (const wxString& root : BuiltMap().nonFixedRoots) {
        if (path.StartsWith(root))
            return true;
    }
    return false;
}

bool IsNonFixedVolumeRoot(const wxString& root)
{
    std::lock_guard lock(MapMutex());
    return BuiltMap().nonFixedRoots.count(root) != 0;
}
