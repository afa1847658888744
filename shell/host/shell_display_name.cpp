#include "shell/host/shell_display_name.h"

std::wstring DisplayNameOf(IShellFolder* folder, LPCITEMIDLIST item, SHGDNF flags)
{
    STRRET name;
    wchar_t* text = nullptr;
    if (FAILED(folder->GetDisplayNameOf(item, flags, &name)) || FAILED(StrRetToStrW(&name, item, &text)) || !text)
        return std::wstring();
    std::wstring result = text;
    CoTaskMemFree(text);
    return result;
}
