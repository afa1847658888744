/*
 * Builds full and long path names as text and hands both back through CopyResult, which keeps the
 * Windows rule for buffer lengths. A full name is made in three steps: SplitRoot separates the
 * root from the rest, filling in the current directory where the name is relative; the rest is cut
 * into components, with "." and ".." resolved; root and components are then joined again. Only the
 * long form looks at the disk, to learn whether the path exists.
 */
#include "platform/files/path_names.h"

#include "platform/base/last_error.h"
#include "platform/files/files.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

namespace {

DWORD CopyResult(const std::wstring& text, wchar_t* buffer, DWORD length)
{
    // The null needs room too: "C:\a" has 4 characters, so a length of 4 is too small and 5 is
    // returned.
    if (!buffer || length <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return static_cast<DWORD>(text.size());
}

std::wstring CurrentDirectory()
{
    wchar_t buffer[4096];
    const DWORD length = GetCurrentDirectoryW(4096, buffer);
    return length > 0 && length < 4096 ? std::wstring(buffer, length) : std::wstring(L"C:\\");
}

bool IsDrive(const std::wstring& path)
{
    return path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0]);
}

// Splits a path with "\" separators into its root ("C:", "\\server\share",
// "\\.") and the part after it.
void SplitRoot(const std::wstring& path, std::wstring& root, std::wstring& rest)
{
    if (path.rfind(L"\\\\", 0) == 0) {
        size_t end = path.find(L'\\', 2);
        // A share's root takes in two names, so the search goes on to the next separator; "\\.\"
        // stops at the first, leaving the device name in rest.
        if (end != std::wstring::npos && path.compare(2, end - 2, L".") != 0)
            end = path.find(L'\\', end + 1);
        if (end == std::wstring::npos)
            end = path.size();
        root = path.substr(0, end);
        rest = path.substr(end);
        return;
    }
    if (IsDrive(path)) {
        root = path.substr(0, 2);
        rest = path.substr(2);
        if (rest.empty() || rest[0] != L'\\') {
            const std::wstring current = CurrentDirectory();
            // With the current directory "C:\work", "C:a" becomes "C:\work\a", while "D:a" becomes
            // "D:\a".
            const bool onThatDrive = std::towupper(current[0]) == std::towupper(path[0]);
            rest = (onThatDrive ? current.substr(2) : std::wstring()) + L"\\" + rest;
        }
        return;
    }
    // The current directory is a drive path or, inside a share, a UNC path.
    const std::wstring current = CurrentDirectory();
    std::wstring currentRest;
    if (IsDrive(current)) {
        root = current.substr(0, 2);
        currentRest = current.substr(2);
    } else {
        // This goes one level deep at most: a current directory that is no drive path starts with
        // "\\" and is split by the first branch.
        SplitRoot(current, root, currentRest);
    }
    rest = !path.empty() && path[0] == L'\\' ? path : currentRest + L"\\" + path;
}

} // namespace

DWORD GetFullPathNameW(const wchar_t* fileName, DWORD bufferLength, wchar_t* buffer, wchar_t** filePart)
{
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::wstring path = fileName;
    std::wstring full;
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        full = path;
    } else {
        std::replace(path.begin(), path.end(), L'/', L'\\');
        std::wstring root;
        std::wstring rest;
        SplitRoot(path, root, rest);
        std::vector<std::wstring> components;
        size_t start = 0;
        while (start <= rest.size()) {
            // A missing separator gives npos, which min turns into the end of rest; start then
            // passes the end and the loop stops.
            const size_t end = std::min(rest.find(L'\\', start), rest.size());
            const std::wstring name = rest.substr(start, end - start);
            if (name == L"..") {
                if (!components.empty())
                    components.pop_back();
            } else if (!name.empty() && name != L".") {
                components.push_back(name);
            }
            start = end + 1;
        }
        full = root;
        for (const std::wstring& component : components)
            full += L"\\" + component;
        // A bare root needs its "\": "C:\a\.." leaves no components and gives "C:\", not "C:".
        if (components.empty() || path.back() == L'\\')
            full += L"\\";
    }
    const DWORD result = CopyResult(full, buffer, bufferLength);
    // Equal only when the text was copied, since a short buffer gives size + 1; filePart is
    // otherwise left untouched.
    if (filePart && result == full.size()) {
        const size_t last = full.rfind(L'\\');
        *filePart = last + 1 < full.size() ? buffer + last + 1 : nullptr;
    }
    return result;
}

DWORD GetLongPathNameW(const wchar_t* shortPath, wchar_t* longPath, DWORD length)
{
    if (!shortPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (GetFileAttributesW(shortPath) == INVALID_FILE_ATTRIBUTES)
        return 0;
    return CopyResult(shortPath, longPath, length);
}
