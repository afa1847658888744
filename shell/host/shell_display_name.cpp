/*
 * Turns the STRRET a folder fills for an item into a string, copying the text before the buffer
 * StrRetToStrW allocated is freed.
 */
#include "shell/host/shell_display_name.h"

std::wstring DisplayNameOf(IShellFolder* folder, LPCITEMIDLIST item, SHGDNF flags)
{
    STRRET name;
    if (FAILED(folder->GetDisplayNameOf(item, flags, &name)))
        return std::wstring();
    return StrRetText(&name, item);
}

std::wstring StrRetText(STRRET* text, LPCITEMIDLIST item)
{
    wchar_t* copy = nullptr;
    if (FAILED(StrRetToStrW(text, item, &copy)) || !copy)
        return std::wstring();
    std::wstring result = copy;
    CoTaskMemFree(copy);
    return result;
}
