/*
 * Expands %name% references by finding pairs of percent signs and asking ValueOf for the name
 * between them. Names and values cross the process environment as UTF-8. ExpandEnvironmentStringsW
 * adds the caller's buffer to the text form. There is one pass only, so percent signs inside an
 * inserted value are not expanded again.
 */
#include "platform/environment/environment_strings.h"

#include "platform/drives/name_encoding.h"
#include "platform/files/files.h"

#include <cstdlib>
#include <cwctype>
#include <string>

namespace {

bool SameNoCase(const std::wstring& name, const wchar_t* other)
{
    std::size_t index = 0;
    for (; index < name.size() && other[index]; ++index) {
        if (std::towlower(name[index]) != std::towlower(other[index]))
            return false;
    }
    // Both texts must end together, or "win" would match "windir".
    return index == name.size() && !other[index];
}

std::wstring WindowsFolder()
{
    wchar_t folder[MAX_PATH];
    const DWORD length = GetWindowsDirectoryW(folder, MAX_PATH);
    std::wstring text(folder, length < MAX_PATH ? length : 0);
    if (!text.empty() && text.back() == L'\\')
        text.pop_back();
    return text;
}

// The value of a name; false when it is not set.
bool ValueOf(const std::wstring& name, std::wstring& value)
{
    if (SameNoCase(name, L"SystemRoot") || SameNoCase(name, L"windir")) {
        value = WindowsFolder();
        return true;
    }
    // "%%" gives an empty name, which counts as not set, so both signs stay in the text.
    const char* found = name.empty() ? nullptr : std::getenv(ToUtf8(name).c_str());
    if (found)
        value = FromUtf8(found);
    return found != nullptr;
}

} // namespace

std::wstring ExpandEnvironmentText(const std::wstring& text)
{
    std::wstring expanded;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t open = text.find(L'%', position);
        const std::size_t close = open == std::wstring::npos ? open : text.find(L'%', open + 1);
        if (close == std::wstring::npos) {
            expanded += text.substr(position);
            break;
        }
        expanded += text.substr(position, open - position);
        std::wstring value;
        expanded += ValueOf(text.substr(open + 1, close - open - 1), value) ? value
                                                                           : text.substr(open, close - open + 1);
        // The closing sign is used up even when the name is unknown: with a not set, "%a%b%" keeps
        // "%a%", and the rest, "b%", has no pair left.
        position = close + 1;
    }
    return expanded;
}

DWORD ExpandEnvironmentStringsW(const wchar_t* source, wchar_t* destination, DWORD size)
{
    const std::wstring expanded = ExpandEnvironmentText(source ? source : L"");
    const DWORD needed = DWORD(expanded.size() + 1);
    // A buffer that is too small is left untouched; the caller learns the size from the result and
    // can call again.
    if (destination && size >= needed) {
        expanded.copy(destination, expanded.size());
        destination[expanded.size()] = L'\0';
    }
    return needed;
}
