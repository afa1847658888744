/*
 * Task memory, BSTR texts and copied strings all come from malloc and end in free here, so a BSTR
 * has no length prefix and runs to its terminator. The rest clears property values and turns class
 * ids into braced text and back.
 */
#include "platform/com/com.h"

#include "platform/system/uuid_from_string.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>

void* CoTaskMemAlloc(std::size_t size)
{
    // A zero size still gets one byte, so null means only that memory ran out.
    return std::malloc(size ? size : 1);
}

void CoTaskMemFree(void* memory)
{
    std::free(memory);
}

wchar_t* CoTaskMemDuplicate(const std::wstring& text)
{
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy)
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return copy;
}

BSTR SysAllocString(const wchar_t* text)
{
    return text ? CoTaskMemDuplicate(text) : nullptr;
}

void SysFreeString(BSTR text)
{
    CoTaskMemFree(text);
}

HRESULT VariantClear(VARIANT* value)
{
    if (!value)
        return E_INVALIDARG;
    if (value->vt == VT_BSTR)
        SysFreeString(value->bstrVal);
    // Resetting the type as well means a second clear finds no text to free.
    value->vt = VT_EMPTY;
    value->ullVal = 0;
    return S_OK;
}

std::wstring GuidToBracedString(const GUID& guid)
{
    std::wstring text = L"{" + UuidToString(guid) + L"}";
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

bool GuidFromBracedString(const std::wstring& text, GUID& guid)
{
    if (text.size() != 38 || text.front() != L'{' || text.back() != L'}')
        return false;
    const std::wstring inner = text.substr(1, 36);
    return UuidFromStringW(inner.c_str(), &guid) == RPC_S_OK;
}
