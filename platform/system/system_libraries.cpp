/*
 * Provides a fixed table of libraries and their functions to look up by name. LoadSystemLibraryW
 * returns a pointer to a table entry as the handle, and GetSystemProcAddress turns that handle
 * back into the entry and searches its exports. The table does not change once built, so lookups
 * take no lock.
 */
#include "platform/system/system_libraries.h"

#include "platform/base/last_error.h"
#include "platform/system/logical_compare.h"
#include "platform/system/system_info.h"
#include "platform/volumes/volumes.h"

#include <cstring>
#include <cwctype>
#include <string_view>
#include <vector>

namespace {

struct Export {
    const char* name;
    FARPROC function;
};

// Deriving from KernelObject lets an entry serve as an HMODULE. The name and the export names are
// only views of text or pointers to it, so they must be string literals or live as long.
class SystemLibrary : public KernelObject {
public:
    SystemLibrary(std::wstring_view name, std::vector<Export> exports) : name(name), exports(std::move(exports)) {}
    const std::wstring_view name;
    const std::vector<Export> exports;
};

// The signature is lost here: a caller must cast the pointer back to the function's real type
// before calling it.
template <typename Function>
FARPROC AsProc(Function* function)
{
    return reinterpret_cast<FARPROC>(function);
}

// Made on first use and never freed: their handles live as long as the process.
const std::vector<SystemLibrary*>& Libraries()
{
    static const std::vector<SystemLibrary*> libraries = {
        new SystemLibrary(L"kernel32.dll", {
                                               {"GetVolumePathNamesForVolumeNameW", AsProc(GetVolumePathNamesForVolumeNameW)},
                                               {"GetNativeSystemInfo", AsProc(GetNativeSystemInfo)},
                                           }),
        new SystemLibrary(L"shlwapi.dll", {{"StrCmpLogicalW", AsProc(StrCmpLogicalW)}}),
    };
    return libraries;
}

// "KERNEL32.DLL" equals "kernel32.dll", but "kernel32" without its extension does not, as the
// lengths differ.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    }
    return true;
}

} // namespace

HMODULE LoadSystemLibraryW(const wchar_t* name)
{
    for (SystemLibrary* library : Libraries()) {
        if (name && EqualsNoCase(name, library->name))
            return library;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetSystemProcAddress(HMODULE handle, const char* name)
{
    // The cast gives null for a handle to another kind of object, which then fails like a null
    // handle.
    auto* library = handle ? dynamic_cast<SystemLibrary*>(handle) : nullptr;
    if (!library) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    for (const Export& entry : library->exports) {
        if (name && std::strcmp(name, entry.name) == 0)
            return entry.function;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}
