/*
 * Translates paths between Windows and POSIX form through one table of roots, loaded at first use
 * and guarded by mapMutex. Towards POSIX, SplitRoot separates an upper-case root from the rest,
 * FindPosixRoot looks the root up, and VisitComponents feeds the remaining names to the
 * translation one at a time. Towards Windows, the longest mapped folder that contains the path
 * supplies the root. Relative paths need both directions, as the current directory is first
 * brought into Windows form. That takes the mutex, so SplitRoot must not be called with it held.
 */
#include "platform/drives/drive_map.h"

#include "platform/base/last_error.h"
#include "platform/drives/name_encoding.h"

#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex mapMutex;
std::vector<DriveMapping> mappings;
bool loaded = false;

// "/srv/data/" becomes "/srv/data" and "/" becomes "". With the root stored as "", appending "/"
// and a name gives a correct path for it too.
std::string TrimSlashes(std::string path)
{
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

// Roots are compared exactly, so both the table and the looked-up roots go through here; that is
// what makes "d:" find "D:".
std::wstring UpperCase(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// The caller holds mapMutex. C: is added first, which GetMachineRoot relies on. A drive-map file
// that can't be opened just yields no lines, and lines that don't parse are skipped, so loading
// does not fail.
void LoadLocked()
{
    mappings.clear();
    const char* rootVariable = std::getenv("VANTOR_ROOT");
    const std::string root = TrimSlashes(rootVariable && *rootVariable ? rootVariable : "/");
    mappings.push_back({L"C:", root});

    std::ifstream file(root + "/etc/drivemap");
    std::string line;
    bool zMapped = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t blank = line.find_first_of(" \t");
        if (blank == std::string::npos)
            continue;
        // The target runs to the end of the line, so a folder name may contain blanks; trailing
        // blanks become part of it as well.
        const size_t target = line.find_first_not_of(" \t", blank);
        if (target == std::string::npos || line[target] != '/')
            continue;
        std::wstring name = UpperCase(FromUtf8(line.substr(0, blank)));
        // Accepts "D:\" and "\\srv\share\" as spellings of "D:" and "\\srv\share", the form that
        // SplitRoot produces.
        while (name.size() > 2 && name.back() == L'\\')
            name.pop_back();
        const bool isDrive = name.size() == 2 && name[1] == L':' && name[0] >= L'A' && name[0] <= L'Z';
        const bool isShare = name.size() > 4 && name.rfind(L"\\\\", 0) == 0 &&
                             name.find(L'\\', 2) != std::wstring::npos;
        // C: comes from the environment alone; a line for it here is ignored.
        if ((!isDrive && !isShare) || name == L"C:")
            continue;
        zMapped = zMapped || name == L"Z:";
        mappings.push_back({name, TrimSlashes(line.substr(target))});
    }
    // An empty root here contains every absolute path, but as the shortest root it is chosen only
    // when no other mapping fits. With C: at "/" it isn't needed.
    if (!root.empty() && !zMapped)
        mappings.push_back({L"Z:", ""});
    loaded = true;
}

// The Linux folder of a root ("C:", "\\SRV\SHARE"); the last mapping of
// the root counts. False when the root is not mapped.
bool FindPosixRoot(const std::wstring& root, std::string& posixRoot)
{
    std::lock_guard lock(mapMutex);
    if (!loaded)
        LoadLocked();
    const DriveMapping* found = nullptr;
    for (const DriveMapping& candidate : mappings) {
        if (candidate.windowsRoot == root)
            found = &candidate;
    }
    if (!found)
        return false;
    posixRoot = found->posixRoot;
    return true;
}

// A copy, so that callers can walk the mappings without holding the lock while another thread
// reloads them.
std::vector<DriveMapping> Snapshot()
{
    std::lock_guard lock(mapMutex);
    if (!loaded)
        LoadLocked();
    return mappings;
}

// Falls back to "C:\" when the directory can't be read or no mapping covers it, so a relative path
// still gets a root.
std::wstring CurrentDirectory()
{
    char buffer[4096];
    std::wstring windows;
    if (getcwd(buffer, sizeof buffer) && FromPosixPath(buffer, windows))
        return windows;
    return L"C:\\";
}

// Splits off the root ("C:" or "\\SRV\SHARE", upper case) and the rest.
bool SplitRoot(const std::wstring& path, std::wstring& root, std::wstring& rest)
{
    std::wstring p = path;
    // "\\?\UNC\srv\share\a" becomes "\\srv\share\a", and "\\?\C:\a" becomes "C:\a".
    if (p.rfind(L"\\\\?\\UNC\\", 0) == 0)
        p = L"\\\\" + p.substr(8);
    else if (p.rfind(L"\\\\?\\", 0) == 0)
        p = p.substr(4);

    if (p.size() >= 2 && p[1] == L':' && std::iswalpha(p[0])) {
        root = UpperCase(p.substr(0, 2));
        rest = p.substr(2);
        if (!rest.empty() && !IsPathSeparator(rest[0])) {
            // Drive-relative ("C:a"): relative to that drive's root here.
            rest = L"\\" + rest;
        }
        return true;
    }
    if (p.size() > 2 && IsPathSeparator(p[0]) && IsPathSeparator(p[1])) {
        // For "\\srv\share\a" the server ends at 5 and the share at 11, giving the root
        // "\\SRV\SHARE" and the rest "\a". A missing server or share name fails.
        const size_t serverEnd = p.find_first_of(L"\\/", 2);
        if (serverEnd == std::wstring::npos || serverEnd == 2)
            return false;
        size_t shareEnd = p.find_first_of(L"\\/", serverEnd + 1);
        if (shareEnd == serverEnd + 1)
            return false;
        if (shareEnd == std::wstring::npos)
            shareEnd = p.size();
        root = L"\\\\" + UpperCase(p.substr(2, serverEnd - 2)) + L"\\" +
               UpperCase(p.substr(serverEnd + 1, shareEnd - serverEnd - 1));
        rest = p.substr(shareEnd);
        return true;
    }
    // With the current directory at "D:\x", "\a" becomes "D:\a" and "a" becomes "D:\x\a". From
    // "C:\" the joined path holds a double separator, whose empty component the translation skips.
    const std::wstring current = CurrentDirectory();
    if (!p.empty() && IsPathSeparator(p[0]))
        return SplitRoot(current.substr(0, 2) + p, root, rest);
    return SplitRoot(current + L"\\" + p, root, rest);
}

// Calls visit with each component of names (empty ones too), as
// separators split it, until it returns false; whether none did. Every
// file-system call comes through here: no copy per component.
template <typename Visit>
bool VisitComponents(std::wstring_view names, Visit visit)
{
    size_t start = 0;
    // The end itself counts as a start, so "\a\" gives "", "a" and "", and an empty text gives one
    // empty component. The views point into names and are valid only as long as it is.
    while (start <= names.size()) {
        size_t end = start;
        while (end < names.size() && !IsPathSeparator(names[end]))
            ++end;
        if (!visit(names.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

bool IsPathSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool ToPosixPath(const std::wstring& windowsPath, std::string& posixPath)
{
    std::wstring root;
    std::wstring rest;
    if (windowsPath.empty() || !SplitRoot(windowsPath, root, rest)) {
        SetLastError(windowsPath.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME);
        return false;
    }
    std::string result;
    if (!FindPosixRoot(root, result)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }

    // ".." never cuts into the mapped folder: with C: at "/t", "C:\a\..\b" gives "/t/b", and
    // "C:\..\..\b" gives "/t/b" too. It is resolved on the text alone, without looking at symbolic
    // links.
    const size_t rootLength = result.size();
    std::string linuxName;
    const bool translated = VisitComponents(rest, [&](std::wstring_view name) {
        if (name == L"..") {
            // Names never hold '/', so the last one starts at the last '/'.
            if (result.size() > rootLength)
                result.erase(result.rfind('/'));
        } else if (!name.empty() && name != L".") {
            if (!WindowsNameToLinux(name, linuxName))
                return false;
            result += '/';
            result += linuxName;
        }
        return true;
    });
    if (!translated) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // Only the bare root of a drive mapped to "/" leaves nothing. posixPath is assigned only here,
    // so a failure leaves it as it was.
    posixPath = result.empty() ? "/" : std::move(result);
    return true;
}

// Does not check that the root is mapped. For a relative path, the components of the current
// directory are tested too.
bool KeepsEveryComponent(const std::wstring& windowsPath)
{
    std::wstring root;
    std::wstring rest;
    if (windowsPath.empty() || !SplitRoot(windowsPath, root, rest))
        return false;
    std::string linuxName;
    return VisitComponents(rest, [&](std::wstring_view name) {
        return name != L"." && name != L".." && (name.empty() || WindowsNameToLinux(name, linuxName));
    });
}

bool FromPosixPath(const std::string& posixPath, std::wstring& windowsPath)
{
    if (posixPath.empty() || posixPath[0] != '/') {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const std::string path = TrimSlashes(posixPath);
    const std::vector<DriveMapping> all = Snapshot();
    const DriveMapping* best = nullptr;
    for (const DriveMapping& candidate : all) {
        const std::string& root = candidate.posixRoot;
        // The match must end at a component boundary: "/srv/data2" is not under "/srv/data", as
        // the next character is "2" and not "/".
        const bool under = path.compare(0, root.size(), root) == 0 &&
                           (path.size() == root.size() || path[root.size()] == '/');
        // The longest root wins, so a folder mapped inside another gets its own drive. Among equal
        // roots the first stays, which prefers C:.
        if (under && (!best || root.size() > best->posixRoot.size()))
            best = &candidate;
    }
    if (!best) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    windowsPath = best->windowsRoot;
    size_t start = best->posixRoot.size();
    // The mapped folder itself becomes "D:\", not "D:".
    if (start >= path.size()) {
        windowsPath += L"\\";
        return true;
    }
    // start stands on a "/" at each turn; doubled slashes give empty names, which are left out:
    // "/srv/data/x//y" becomes "D:\x\y".
    while (start < path.size()) {
        const size_t end = path.find('/', start + 1);
        const std::string name = path.substr(start + 1, (end == std::string::npos ? path.size() : end) - start - 1);
        if (!name.empty())
            windowsPath += L"\\" + LinuxNameToWindows(name);
        start = end == std::string::npos ? path.size() : end;
    }
    return true;
}

std::string GetMachineRoot()
{
    const std::string root = Snapshot().front().posixRoot;
    return root.empty() ? "/" : root;
}

std::vector<DriveMapping> GetDriveMappings()
{
    return Snapshot();
}

void ReloadDriveMap()
{
    // Held for the whole load, so other threads see the old table or the complete new one.
    std::lock_guard lock(mapMutex);
    LoadLocked();
}
