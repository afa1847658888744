/*
 * Sends the filter driver its control requests and builds the two path lists it works from. Each
 * request takes the device lock, opens the device through OpenDevice, sends one control code and
 * closes it again. UpdateFilterPaths gathers the paths from the selections, WriteFilterPathFile
 * turns them into a file, and SetFilterPathFile hands that file's path to the driver. The lock is
 * not recursive: the list functions work without it and reach it only through SetFilterPathFile,
 * so code that holds it must not call another request.
 */
#include "service/filter/filter_device.h"

#include "platform/devices/device_io.h"
#include "platform/files/files.h"
#include "platform/resources/utf16_text.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/system/device_path.h"
#include "runtime/system/volume_map.h"
#include "stores/config/configuration_store.h"
#include "stores/selection/always_excluded.h"

#include <mutex>
#include <set>
#include <vector>

namespace {

std::mutex& DeviceLock()
{
    static std::mutex lock;
    return lock;
}

// The device's name, formatted again only when the prefix changed: a
// backup run opens the device once per file. REQUIRES: the device lock held.
const wxString& DeviceName()
{
    // Both statics are guarded by the device lock alone, and so is the reference returned.
    static wxString prefix;
    static wxString name;
    const wxString current = GetProductPrefixText();
    // The test for an empty name covers the first call, when an empty product prefix would equal
    // the still empty stored one.
    if (name.empty() || current != prefix) {
        prefix = current;
        name = GetFilterDeviceName();
    }
    return name;
}

// The device, open for one request. REQUIRES: the device lock held.
class OpenDevice {
public:
    OpenDevice()
        : handle(CreateDeviceFileW(DeviceName().wc_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr))
    {
    }
    // Closing can change the last error, so the requests log GetLastError while their device is
    // still in scope.
    ~OpenDevice()
    {
        if (IsOpen())
            CloseHandle(handle);
    }
    // A copy would close the same handle twice.
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;

    bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }

    bool Control(DWORD code, const std::vector<std::uint8_t>& input, void* output, DWORD outputSize)
    {
        // The reply's length is not passed on; callers zero their buffers first, so bytes the
        // driver leaves unwritten read as zero.
        DWORD returned = 0;
        return DeviceIoControl(handle, code, input.empty() ? nullptr : input.data(), DWORD(input.size()), output,
                               outputSize, &returned, nullptr) != 0;
    }

private:
    HANDLE handle;
};

// Bytes rather than characters, because DeviceIoControl and WriteFile both count in bytes.
std::vector<std::uint8_t> Utf16Bytes(const wxString& text)
{
    std::vector<std::uint8_t> bytes;
    AppendUtf16(bytes, text.ToStdWstring());
    return bytes;
}

// A path request: the NT form of path in, the previous path out.
bool SendPathRequest(OpenDevice& device, DWORD code, const wxString& path, wxString& previousPath)
{
    std::vector<std::uint8_t> reply(kFilterPathReplySize, 0);
    // On failure previousPath keeps what the caller had in it.
    if (!device.Control(code, Utf16Bytes(ToNtPath(path)), reply.data(), kFilterPathReplySize))
        return false;
    previousPath = FromNtPath(DecodeUtf16(reply.data(), reply.size()));
    return true;
}

// Reads four bytes, lowest first: 01 02 00 00 gives 513. Each byte is widened before its shift, so
// a high top byte cannot run into the sign of an int.
DWORD Word(const std::uint8_t* bytes)
{
    return DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
}

// Every entry of the tree that marks its path, network paths left out.
void CollectMarkedEntries(const PathSelectionTree& tree, PathSet& watched, const std::set<wxString>& roots)
{
    for (const PathEntry& entry : tree.GetEntries(nullptr, PathEntriesMode::All)) {
        // A leading double backslash marks a network path.
        if (entry.path.StartsWith(L"\\\\"))
            continue;
        if (entry.state == 6 || entry.state == 7)
            watched.insert(entry.path);
    }
    // Trees name a root folder without its trailing backslash.
    for (const wxString& root : roots) {
        // The tree is asked for "C:" when the root is "C:\", but the root goes into the list with
        // its backslash. Asking for the state also finds roots that have no entry of state 6 or 7
        // of their own.
        if (IsMarkedState(tree.GetPathState(root.EndsWith(L"\\") ? root.Left(root.length() - 1) : root)))
            watched.insert(root);
    }
}

} // namespace

bool CanOpenFilterDevice()
{
    std::lock_guard lock(DeviceLock());
    // The temporary lives to the end of this statement, so the device is closed before the lock is
    // released.
    return OpenDevice().IsOpen();
}

std::int64_t GetFilterVersion()
{
    // Declared before the device, and therefore released after it is closed; the other requests
    // keep the same order.
    std::lock_guard lock(DeviceLock());
    OpenDevice device;
    if (!device.IsOpen()) {
        LogError("Unable to open filter device to retrieve version: %d", int(GetLastError()));
        return 0;
    }
    std::uint8_t words[8] = {};
    if (!device.Control(kFilterIoctlVersion, {}, words, sizeof words))
        return 0;
    // The second word is widened first, since a 32-bit value cannot be shifted by 32. First word 7
    // and second word 1 give 4294967303; a zero second word makes InitFilterDriverVersion repack
    // the first.
    return std::int64_t(std::uint64_t(Word(words + 4)) << 32 | Word(words));
}

bool SetFilterLogFile(const wxString& newPath, wxString& previousPath)
{
    std::lock_guard lock(DeviceLock());
    OpenDevice device;
    if (!device.IsOpen()) {
        LogError("Unable to open filter device to set log file: %d", int(GetLastError()));
        return false;
    }
    if (!SendPathRequest(device, kFilterIoctlSetLogFile, newPath, previousPath)) {
        LogError("Failed to rotate filter log, new file %s: %d", newPath, int(GetLastError()));
        return false;
    }
    return true;
}

bool SetFilterPathFile(const wxString& path, wxString& previousPath, bool exclusion)
{
    std::lock_guard lock(DeviceLock());
    OpenDevice device;
    if (!device.IsOpen()) {
        LogError("Unable to open filter device to set filter file: %d", int(GetLastError()));
        return false;
    }
    return SendPathRequest(device, exclusion ? kFilterIoctlSetExclusionList : kFilterIoctlSetWatchList, path,
                           previousPath);
}

void GetFilterStatus(std::int32_t& status, std::uint32_t& detail)
{
    std::lock_guard lock(DeviceLock());
    OpenDevice device;
    if (!device.IsOpen()) {
        LogError("Unable to open filter device: %d", int(GetLastError()));
        // Set here rather than by the driver, so that the caller can tell a device that does not
        // open from a request that fails.
        status = -2;
        detail = 0;
        return;
    }
    std::uint8_t words[8] = {};
    if (!device.Control(kFilterIoctlStatus, {}, words, sizeof words)) {
        LogError("GetStatus IOCTL failed: %d", int(GetLastError()));
        status = -3;
        detail = 0;
        return;
    }
    status = std::int32_t(Word(words));
    detail = Word(words + 4);
}

bool WriteFilterPathFile(const PathSet& paths, bool exclusion)
{
    RefreshVolumeMap();
    const wxString target = GetWindowsFilePath(exclusion ? 1 : 0);
    const wxString temporary = target + L".tmp";
    // CREATE_ALWAYS empties a temporary file left behind by an earlier attempt that failed.
    HANDLE file = CreateFileW(temporary.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogError("Unable to open %s to write filter paths: %d", temporary, int(GetLastError()));
        return false;
    }
    // Sorted and each once (a volume reached through two drives is one
    // device), so that the same selection always gives the same file.
    std::set<wxString> lines;
    for (const wxString& path : paths) {
        const DevicePath devicePath = MakeDevicePath(path);
        // Device D and path P give the line "D:P". Two paths that lead to the same device path
        // give equal lines, which the set keeps once.
        if (!devicePath.device.empty() && !devicePath.path.empty())
            lines.insert(devicePath.device + L":" + devicePath.path + L"\n");
    }
    for (const wxString& line : lines) {
        const std::vector<std::uint8_t> bytes = Utf16Bytes(line);
        DWORD written = 0;
        // A short write counts as a failure too, as a cut line would name another path.
        if (!WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) || written != bytes.size()) {
            LogError("Unable to write to filter file %s: %d", temporary, int(GetLastError()));
            CloseHandle(file);
            return false;
        }
    }
    // The file was opened without sharing, so it has to be closed before it can be moved.
    CloseHandle(file);
    // The result is ignored: there may be no earlier list, and the move replaces one that is still
    // there.
    DeleteFileW(target.wc_str());
    if (!MoveFileExW(temporary.wc_str(), target.wc_str(), MOVEFILE_REPLACE_EXISTING)) {
        LogError("Unable to move filter file %s into place: %d", target, int(GetLastError()));
        return false;
    }
    // The request always returns the path it replaces, which is not needed here.
    wxString previous;
    return SetFilterPathFile(target, previous, exclusion);
}

bool UpdateFilterPaths(ConfigurationStore& configuration, const PathSet& extraPaths)
{
    const std::set<wxString> roots = GetVolumeRoots();
    // Each selection adds what it marks; one selection's entry never hides
    // what another marks below it, so the union is watched.
    PathSet watched = extraPaths;
    for (const BackupSet& set : configuration.GetSets().sets) {
        // Only selected sets that are not exclusions add to the watch list.
        if (set.selected && !set.excluded)
            CollectMarkedEntries(set.folders, watched, roots);
    }
    CollectMarkedEntries(configuration.GetFilesystem(), watched, roots);
    // Kept for the end, so that a failed watch list does not stop the exclusion list from being
    // installed.
    const bool watchListSet = WriteFilterPathFile(watched, false);

    PathSet excluded;
    // Without a list only the volume roots below can be excluded. Even an empty result is written
    // and handed over, so the driver does not go on with outdated exclusions.
    if (const std::shared_ptr<const PathSelectionTree> list = GetAlwaysExcludedCache().Get(false, false)) {
        for (const PathEntry& entry : list->GetEntries(nullptr, PathEntriesMode::All)) {
            if (entry.state == 7)
                excluded.insert(entry.path);
        }
    }
    for (const wxString& root : roots) {
        if (IsFullyAlwaysExcludedPath(root))
            excluded.insert(root);
    }
    // The call stands left of the && on purpose: the other way round, a failed watch list would
    // skip it.
    return WriteFilterPathFile(excluded, true) && watchListSet;
}
