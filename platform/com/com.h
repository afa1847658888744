// The component object model, as much of it as the shell stand-in and the
// file-manager extension use: result codes, interface and class ids, the
// IUnknown family, task memory, STRRET and property values, and the loader
// of in-process servers.
//
// Interfaces are C++ classes with pure virtual methods in the order of their
// Windows vtables, so that a module built against these declarations hands
// its objects to any caller that holds them. Objects count their references;
// who receives a pointer from an out parameter owns one reference.
//
// Servers are code modules named by HKCR\CLSID\{clsid}\InProcServer32 (HKCR:
// the user's Software\Classes over the machine's) and loaded only when the
// module loader trusts their file (platform/modules/trusted_module.h).
//
// Thread-safety: the loader's calls are safe from any thread; an object is
// as safe as its class says.
#pragma once

#include "platform/environment/folder_paths.h"
#include "platform/system/guid.h"

#include <cstddef>
#include <string>

using ULONG = std::uint32_t;
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);

// A success or failure code from its facility and code.
constexpr HRESULT MAKE_HRESULT(unsigned severity, unsigned facility, unsigned code)
{
    return static_cast<HRESULT>((severity << 31) | (facility << 16) | (code & 0xFFFF));
}

inline bool FAILED(HRESULT result)
{
    return result < 0;
}
inline bool SUCCEEDED(HRESULT result)
{
    return result >= 0;
}

inline HRESULT HRESULT_FROM_WIN32(DWORD error)
{
    return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", upper case, as the registry and
// parsing names hold class ids.
std::wstring GuidToBracedString(const GUID& guid);
// The braced form in any case; false for anything else.
bool GuidFromBracedString(const std::wstring& text, GUID& guid);

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Task memory: what one side allocates and the other frees (item id lists,
// STRRET texts). Null for a size that cannot be had.
void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* memory);
wchar_t* CoTaskMemDuplicate(const std::wstring& text);

// Text of a shell answer: a task-memory string, an offset into the item id
// it describes, or a short narrow text.
constexpr unsigned STRRET_WSTR = 0;
constexpr unsigned STRRET_OFFSET = 1;
constexpr unsigned STRRET_CSTR = 2;
struct STRRET {
    unsigned uType;
    union {
        wchar_t* pOleStr;
        unsigned uOffset;
        char cStr[260];
    };
};

// Property values of the columns: names, 64-bit sizes, 32-bit numbers and
// file times. A BSTR is a task-memory text of SysAllocString, freed by
// SysFreeString or VariantClear.
using BSTR = wchar_t*;
using VARTYPE = std::uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_FILETIME = 64;
struct VARIANT {
    VARTYPE vt;
    union {
        ULONGLONG ullVal;
        ULONG ulVal;
        BSTR bstrVal;
        FILETIME filetime;
    };
};

// Null when memory runs out.
BSTR SysAllocString(const wchar_t* text);
void SysFreeString(BSTR text);
// Frees what the value owns and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* value);
