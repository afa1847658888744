#include "platform/drives/display_path.h"

#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"

#include <cwctype>

namespace {

bool IsAbsoluteWindowsPath(const std::wstring& path)
{
    const bool drive = path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0]);
    const bool share = path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
    return drive || share;
}

} // namespace

std::wstring ToDisplayPath(const std::wstring& windowsPath)
{
    std::string posix;
    // Bytes that are no UTF-8 could not be typed back: such a path keeps
    // its Windows form, which can.
    if (!IsAbsoluteWindowsPath(windowsPath) || !ToPosixPath(windowsPath, posix) || !IsValidUtf8(posix))
        return windowsPath;
    return FromUtf8(posix);
}

bool FromDisplayPath(const std::wstring& typed, std::wstring& windowsPath)
{
    if (typed.empty() || typed[0] != L'/') {
        windowsPath = typed;
        return true;
    }
    return FromPosixPath(ToUtf8(typed), windowsPath);
}
