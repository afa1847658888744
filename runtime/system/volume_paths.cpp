#include "runtime/system/volume_paths.h"

#include "platform/files/files.h"
#include "platform/files/path_names.h"
#include "platform/volumes/volumes.h"
#include "runtime/log/log.h"

#include <memory>
#include <new>
#include <vector>

bool SplitVolumePath(const wxString& path, wxString& root, wxString& rest)
{
    // The root is a prefix of the path, or the path and a "\".
    const size_t size = path.length() + 2;
    std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[size]);
    if (!buffer) {
        LogError("Failed to allocate memory to look up volume");
        return false;
    }
    if (!GetVolumePathNameW(path.wc_str(), buffer.get(), static_cast<DWORD>(size))) {
        const DWORD error = GetLastError();
        LogError("Failed to determine volume for %s: %d", path, int(error));
        return false;
    }
    root = buffer.get();
    rest = PathBelowRoot(path, root);
    return true;
}

wxString PathBelowRoot(const wxString& path, const wxString& root)
{
    const wxString rest = root.EndsWith(L"\\") ? path.Mid(root.length() - 1) : path.Mid(root.length());
    return rest.empty() ? wxString(L"\\") : rest;
}

wxString GetLongPath(const wxString& path)
{
    // Most paths fit the first buffer: one look-up instead of a sizing call
    // and the real one, each of which reads every component.
    DWORD size = DWORD(MAX_PATH);
    wxString longPath;
    for (;;) {
        std::vector<wchar_t> buffer(size);
        const DWORD length = GetLongPathNameW(path.wc_str(), buffer.data(), size);
        if (length == 0)
            return path;
        if (length < size) {
            longPath.assign(buffer.data(), length);
            break;
        }
        size = length;
    }
    if (longPath.length() >= 2 && longPath[1] == L':' && longPath[0] >= L'a' && longPath[0] <= L'z')
        longPath[0] = wxUniChar(longPath[0].GetValue() - L'a' + L'A');
    return longPath;
}

bool IsLocalPath(const wxString& path)
{
    return !path.StartsWith(L"\\\\");
}
