/*
 * Loads the watch and exclusion lists, decides which paths they cover, and names local paths in
 * the log's device form. The lists are kept as device paths, and Resolve derives local folders
 * from them and the current volumes, so it can be repeated when volumes change. IsWatched and
 * NameForLog use only what the last Resolve produced.
 */
#include "filter/watch_lists.h"

#include "filter/change_source.h"
#include "platform/drives/drive_map.h"
#include "platform/resources/utf16_text.h"
#include "runtime/system/volume_map.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// The lists name folders; the service writes a few hundred lines at most.
constexpr std::streamsize kMaxListBytes = 16 * 1024 * 1024;

// False for an empty list: an empty watch list watches nothing, and an empty exclusion list
// excludes nothing.
bool AnyHolds(const std::vector<std::string>& folders, const std::string& path)
{
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) { return IsBelowOrAt(path, folder); });
}

std::vector<std::string> ToFolders(const std::vector<DevicePath>& paths)
{
    std::vector<std::string> folders;
    for (const DevicePath& path : paths) {
        const wxString local = DevicePathToLocalPath(path);
        std::string posix;
        // A path with no local counterpart now is left out here but stays in the list for the next
        // Resolve.
        if (!local.empty() && ToPosixPath(local.ToStdWstring(), posix))
            folders.push_back(posix);
    }
    return folders;
}

} // namespace

bool WatchLists::Load(const wxString& listPath, bool exclusion, std::string& reason)
{
    std::string posix;
    if (!ToPosixPath(listPath.ToStdWstring(), posix)) {
        reason = "no such path";
        return false;
    }
    std::ifstream file(posix, std::ios::binary);
    if (!file) {
        reason = "cannot be read";
        return false;
    }
    // Read as it comes rather than into room for the largest list: fresh
    // pages for 16 MiB took the daemon 85 ms at every list the service set.
    std::string bytes;
    char piece[64 * 1024];
    // The last piece is usually short: read then fails, but gcount still tells how much arrived.
    while (file.read(piece, sizeof piece) || file.gcount() > 0) {
        bytes.append(piece, size_t(file.gcount()));
        if (std::streamsize(bytes.size()) > kMaxListBytes) {
            reason = "too large";
            return false;
        }
    }
    const std::wstring text = DecodeUtf16(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::vector<DevicePath> paths;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring line = text.substr(start, end - start);
        // The first colon separates device from path: "X:\Data" gives "X" and "\Data". Lines with
        // nothing on either side of it are skipped.
        const size_t colon = line.find(L':');
        if (colon != std::wstring::npos && colon > 0 && colon + 1 < line.size())
            paths.push_back({line.substr(0, colon), line.substr(colon + 1)});
        start = end + 1;
    }
    (exclusion ? excluded : watched) = std::move(paths);
    // Reached only after the whole list was read, so a failed load leaves the earlier list in
    // force.
    Resolve();
    return true;
}

void WatchLists::Resolve()
{
    RefreshVolumeMap();
    roots.clear();
    for (const wxString& root : GetVolumeRoots())
        roots.push_back({root, GetVolumeDeviceForRoot(root)});
    // Longest first, so that a volume mounted inside another one is matched before the outer one.
    std::sort(roots.begin(), roots.end(),
              [](const VolumeRoot& a, const VolumeRoot& b) { return a.root.length() > b.root.length(); });
    watchedFolders = ToFolders(watched);
    excludedFolders = ToFolders(excluded);
}

bool WatchLists::IsWatched(const std::string& posixPath) const
{
    // Exclusion wins at any depth: with /a excluded, a watched /a/b is not watched.
    return AnyHolds(watchedFolders, posixPath) && !AnyHolds(excludedFolders, posixPath);
}

DevicePath WatchLists::NameForLog(const std::string& posixPath) const
{
    std::wstring windows;
    if (!FromPosixPath(posixPath, windows))
        return {};
    const wxString path = windows;
    // With the root "C:\mnt\data\", "C:\mnt\data\x" becomes "\x". The root itself comes without
    // its last backslash, so it is compared with one added and becomes "\".
    for (const VolumeRoot& volume : roots) {
        if (path.StartsWith(volume.root) || path + L"\\" == volume.root)
            return IsRemovableOrNetworkPath(path) ? DevicePath() : DevicePath{volume.device, L"\\" + path.Mid(volume.root.length())};
    }
    return {};
}
