/*
 * Converts between STRRET, which holds a name in one of three forms, and plain wide text.
 * SetStrRet fills one with an allocated string; StrRetToStrW and StrRetToBufW empty it through
 * TakeText and differ only in where the text goes.
 */
#include "platform/shell/shell_folder.h"

#include "platform/drives/name_encoding.h"

#include <cstring>
#include <cwchar>

namespace {

HRESULT TakeText(STRRET* name, LPCITEMIDLIST item, std::wstring& text)
{
    switch (name->uType) {
    case STRRET_WSTR:
        if (!name->pOleStr)
            return E_INVALIDARG;
        text = name->pOleStr;
        // The string passes to us and is freed here. Clearing the pointer makes a second
        // conversion of the same STRRET fail with E_INVALIDARG instead of reading freed memory.
        CoTaskMemFree(name->pOleStr);
        name->pOleStr = nullptr;
        return S_OK;
    case STRRET_OFFSET:
        if (!item)
            return E_INVALIDARG;
        // The offset counts from the start of the id itself, its size field included.
        text = FromUtf8(reinterpret_cast<const char*>(item) + name->uOffset);
        return S_OK;
    case STRRET_CSTR:
        // A name that fills cStr completely has no null, so the length is bounded by the array.
        text = FromUtf8(std::string_view(name->cStr, strnlen(name->cStr, sizeof name->cStr)));
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

} // namespace

HRESULT StrRetToStrW(STRRET* name, LPCITEMIDLIST item, wchar_t** text)
{
    if (!name || !text)
        return E_INVALIDARG;
    *text = nullptr;
    std::wstring taken;
    const HRESULT result = TakeText(name, item, taken);
    if (FAILED(result))
        return result;
    *text = CoTaskMemDuplicate(taken);
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT StrRetToBufW(STRRET* name, LPCITEMIDLIST item, wchar_t* buffer, unsigned size)
{
    if (!name || !buffer || size == 0)
        return E_INVALIDARG;
    std::wstring taken;
    const HRESULT result = TakeText(name, item, taken);
    if (FAILED(result))
        return result;
    // Text that is too long is cut and still gives S_OK: "Desktop" in a buffer of 5 becomes
    // "Desk".
    const size_t count = std::min<size_t>(taken.size(), size - 1);
    std::wmemcpy(buffer, taken.data(), count);
    buffer[count] = 0;
    return S_OK;
}

HRESULT SetStrRet(STRRET* name, const std::wstring& text)
{
    if (!name)
        return E_INVALIDARG;
    // If the allocation fails, the STRRET holds a null string, which TakeText refuses.
    name->uType = STRRET_WSTR;
    name->pOleStr = CoTaskMemDuplicate(text);
    return name->pOleStr ? S_OK : E_OUTOFMEMORY;
}
