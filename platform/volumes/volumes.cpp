/*
 * Answers the Windows volume calls from a volume table fetched in each call that looks a volume
 * up. Shared helpers check handles, compare prefixes without regard to case, find a path's volume
 * root and copy texts out, setting the error when a buffer is short. Only an enumeration keeps
 * state between calls: FindFirstVolumeW creates a search object, FindNextVolumeW advances it and
 * FindVolumeClose deletes it. A Volume pointer points into its table, so the shared pointer must
 * be held while the volume is used.
 */
#include "platform/volumes/volumes.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/files/files.h"
#include "platform/files/path_names.h"
#include "platform/volumes/file_system_kinds.h"
#include "platform/volumes/volume_table.h"

#include <algorithm>
#include <cwctype>
#include <memory>
#include <vector>

namespace {

// Holds copies of the names, so volumes that come or go during an enumeration do not shift next.
class VolumeSearch : public KernelObject {
public:
    std::vector<std::wstring> names;
    size_t next = 0;
};

VolumeSearch* AsSearch(HANDLE handle)
{
    // The cast gives null for a kernel object of another kind, so such a handle fails like a null
    // one.
    auto* search = (handle && handle != INVALID_HANDLE_VALUE) ? dynamic_cast<VolumeSearch*>(handle) : nullptr;
    if (!search)
        SetLastError(ERROR_INVALID_HANDLE);
    return search;
}

// Copies text and its null; false with the given error when it does not fit.
bool CopyText(const std::wstring& text, wchar_t* buffer, DWORD length, DWORD errorWhenShort)
{
    // The null needs a place too: a text of 3 characters needs a length of 4, an empty one 1.
    // Nothing is written on failure.
    if (!buffer || length <= text.size()) {
        SetLastError(errorWhenShort);
        return false;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return true;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](wchar_t a, wchar_t b) { return std::towupper(a) == std::towupper(b); });
}

bool IsShareRoot(const std::wstring& path)
{
    // Goes by the start alone, so longer paths on a share pass too; "\\?\" and "\\.\" also begin
    // with two backslashes and are ruled out.
    return path.rfind(L"\\\\", 0) == 0 && !StartsWithNoCase(path, L"\\\\?\\") && !StartsWithNoCase(path, L"\\\\.\\");
}

bool FullPath(const wchar_t* fileName, std::wstring& full)
{
    // Without a buffer the call returns the size including the null, with one the length without
    // it. A second result of needed or more means the path grew in between, as when the current
    // directory changes.
    const DWORD needed = GetFullPathNameW(fileName, 0, nullptr, nullptr);
    if (needed == 0)
        return false;
    std::vector<wchar_t> buffer(needed);
    const DWORD length = GetFullPathNameW(fileName, needed, buffer.data(), nullptr);
    if (length == 0 || length >= needed)
        return false;
    full.assign(buffer.data(), length);
    return true;
}

// The text up to and including the separator that ends the given number of
// components after skip characters, or the whole text and a "\".
std::wstring PrefixWithComponents(const std::wstring& path, size_t skip, int components)
{
    // skip is the index of the separator before the first component: with skip 1 and 2 components,
    // "\\server\share\dir" gives "\\server\share\".
    size_t position = skip;
    for (int i = 0; i < components; ++i) {
        position = path.find(L'\\', position + 1);
        if (position == std::wstring::npos)
            return path + L"\\";
    }
    return path.substr(0, position + 1);
}

bool VolumeRootOf(const std::wstring& full, std::wstring& root)
{
    // The GUID and UNC forms must be tested before the drive form, which would fail them for
    // having no colon after the first letter.
    if (StartsWithNoCase(full, L"\\\\?\\Volume{")) {
        root = PrefixWithComponents(full, 3, 1);
        return true;
    }
    if (StartsWithNoCase(full, L"\\\\?\\UNC\\")) {
        root = PrefixWithComponents(full, 7, 2);
        return true;
    }
    if (IsShareRoot(full)) {
        root = PrefixWithComponents(full, 1, 2);
        return true;
    }
    const size_t start = StartsWithNoCase(full, L"\\\\?\\") ? 4 : 0;
    if (full.size() < start + 2 || full[start + 1] != L':' || !std::iswalpha(full[start])) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // The longest prefix that is a volume root; the drive root at least.
    const std::shared_ptr<const VolumeTable> table = ReadVolumeTable();
    std::wstring candidate = full;
    while (!candidate.empty() && candidate.back() == L'\\')
        candidate.pop_back();
    while (candidate.size() > start + 2) {
        std::string posixFolder;
        if (ToPosixPath(candidate, posixFolder) && table->FindByRootFolder(posixFolder)) {
            root = candidate + L"\\";
            return true;
        }
        candidate.erase(candidate.rfind(L'\\'));
    }
    root = full.substr(0, start + 2) + L"\\";
    return true;
}

std::wstring RootOrCurrent(const wchar_t* rootPath)
{
    if (rootPath)
        return rootPath;
    wchar_t current[4096];
    const DWORD length = GetCurrentDirectoryW(4096, current);
    std::wstring root;
    // For a buffer too small GetCurrentDirectoryW returns the size needed, so 4096 or more means
    // that current holds no usable path. An empty result stands for failure.
    if (length == 0 || length >= 4096 || !VolumeRootOf(std::wstring(current, length), root))
        return std::wstring();
    return root;
}

} // namespace

HANDLE FindFirstVolumeW(wchar_t* volumeName, DWORD length)
{
    auto search = std::make_unique<VolumeSearch>();
    const std::shared_ptr<const VolumeTable> table = ReadVolumeTable();
    for (const Volume& volume : table->volumes)
        search->names.push_back(volume.guidPath);
    if (search->names.empty()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return INVALID_HANDLE_VALUE;
    }
    // On failure search still owns the object and frees it; release below hands it to the caller,
    // who ends it with FindVolumeClose.
    if (!CopyText(search->names.front(), volumeName, length, ERROR_FILENAME_EXCED_RANGE))
        return INVALID_HANDLE_VALUE;
    search->next = 1;
    return search.release();
}

BOOL FindNextVolumeW(HANDLE handle, wchar_t* volumeName, DWORD length)
{
    VolumeSearch* search = AsSearch(handle);
    if (!search)
        return FALSE;
    if (search->next >= search->names.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    // next moves only after a copy that worked, so a call repeated with a larger buffer gets the
    // same name.
    if (!CopyText(search->names[search->next], volumeName, length, ERROR_FILENAME_EXCED_RANGE))
        return FALSE;
    ++search->next;
    return TRUE;
}

BOOL FindVolumeClose(HANDLE handle)
{
    // For a handle that is no search, AsSearch has set the error and delete does nothing with the
    // null.
    VolumeSearch* search = AsSearch(handle);
    delete search;
    return search != nullptr;
}

DWORD QueryDosDeviceW(const wchar_t* deviceName, wchar_t* targetPath, DWORD length)
{
    if (!deviceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring name = deviceName;
    const std::shared_ptr<const VolumeTable> table = ReadVolumeTable();
    const Volume* volume = nullptr;
    if (StartsWithNoCase(name, L"Volume{") && name.back() == L'}')
        volume = table->FindByGuidName(name);
    else if (name.size() == 2 && name[1] == L':' && std::iswalpha(name[0]))
        volume = table->FindByRoot(name + L"\\");
    if (!volume) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // A list of names: the device, its null and the list's null.
    if (!CopyText(volume->deviceName + L'\0', targetPath, length, ERROR_INSUFFICIENT_BUFFER))
        return 0;
    // Counts both nulls, the second of them added by CopyText: "\Device\HarddiskVolume8_1" gives
    // 25 + 2 = 27.
    return static_cast<DWORD>(volume->deviceName.size() + 2);
}

BOOL GetVolumePathNamesForVolumeNameW(const wchar_t* volumeName, wchar_t* pathNames, DWORD length,
                                      DWORD* returnLength)
{
    const std::wstring name = volumeName ? volumeName : L"";
    if (!StartsWithNoCase(name, L"\\\\?\\Volume{") || name.size() < 2 || name.substr(name.size() - 2) != L"}\\") {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    const std::shared_ptr<const VolumeTable> table = ReadVolumeTable();
    const Volume* volume = table->FindByGuidName(name);
    if (!volume) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::wstring list;
    for (const std::wstring& pathName : volume->pathNames)
        list += pathName + L'\0';
    // Set before the copy, so that a call without a buffer still learns the size: "C:\" and
    // "C:\mnt\" need 4 + 8 + 1 = 13.
    if (returnLength)
        *returnLength = static_cast<DWORD>(list.size() + 1);
    return CopyText(list, pathNames, length, ERROR_MORE_DATA);
}

BOOL GetVolumeNameForVolumeMountPointW(const wchar_t* mountPoint, wchar_t* volumeName, DWORD length)
{
    const std::wstring root = mountPoint ? mountPoint : L"";
    const std::shared_ptr<const VolumeTable> table = ReadVolumeTable();
    // FindByRoot also accepts a root without its trailing backslash, so that form is refused here
    // first.
    const Volume* volume = root.empty() || root.back() != L'\\' ? nullptr : table->FindByRoot(root);
    if (!volume) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return CopyText(volume->guidPath, volumeName, length, ERROR_FILENAME_EXCED_RANGE);
}

DWORD GetDriveTypeW(const wchar_t* rootPath)
{
    const std::wstring root = RootOrCurrent(rootPath);
    if (IsShareRoot(root))
        return DRIVE_REMOTE;
    const std::shared_ptr<const VolumeTable> table = ReadVolumeTable();
    const Volume* volume = table->FindByRoot(root);
    return volume ? volume->driveType : DRIVE_NO_ROOT_DIR;
}

BOOL GetVolumeInformationW(const wchar_t* rootPath, wchar_t* volumeName, DWORD volumeNameSize, DWORD* serialNumber,
                           DWORD* maximumComponentLength, DWORD* fileSystemFlags, wchar_t* fileSystemName,
                           DWORD fileSystemNameSize)
{
    const std::shared_ptr<const VolumeTable> table = ReadVolumeTable();
    const Volume* volume = table->FindByRoot(RootOrCurrent(rootPath));
    if (!volume) {
        SetLastError(ERROR_DIR_NOT_ROOT);
        return FALSE;
    }
    // Both texts are copied before the numbers are stored, so a short buffer leaves the numbers
    // untouched, though the label may already be written.
    if (volumeName && !CopyText(L"", volumeName, volumeNameSize, ERROR_INSUFFICIENT_BUFFER))
        return FALSE;
    if (fileSystemName && !CopyText(WindowsFileSystemName(volume->fileSystem), fileSystemName, fileSystemNameSize,
                                    ERROR_INSUFFICIENT_BUFFER))
        return FALSE;
    if (serialNumber)
        *serialNumber = volume->serialNumber;
    if (maximumComponentLength)
        *maximumComponentLength = 255;
    if (fileSystemFlags)
        *fileSystemFlags = WindowsFileSystemFlags(volume->fileSystem);
    return TRUE;
}

BOOL GetVolumePathNameW(const wchar_t* fileName, wchar_t* volumePathName, DWORD length)
{
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::wstring full;
    std::wstring root;
    if (!FullPath(fileName, full) || !VolumeRootOf(full, root))
        return FALSE;
    return CopyText(root, volumePathName, length, ERROR_FILENAME_EXCED_RANGE);
}
