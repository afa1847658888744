/*
 * Fills one static table with function pointers looked up by name and hands out a reference to it.
 * LoadOptionalApis checks an atomic flag first, and takes the mutex while the flag is not set. It
 * loads kernel32.dll itself, and BindAll then loads the other libraries and binds their entries
 * through Bind.
 */
#include "runtime/system/optional_functions.h"

#include "platform/base/last_error.h"

#include <atomic>
#include <mutex>

namespace {

OptionalApis table;
std::atomic<bool> bound{false};
std::mutex bindMutex;

// The slot's declared type sets the cast, so the signature in OptionalApis must match the exported
// function. A library that did not load gives a null slot, which callers read as a missing
// function.
template <typename Function>
void Bind(HMODULE library, const char* name, Function& slot)
{
    slot = library ? reinterpret_cast<Function>(GetSystemProcAddress(library, name)) : nullptr;
}

// Expects kernel32 to be loaded already. Each other handle must be assigned before the Bind calls
// that use it, or its functions would stay null.
void BindAll(OptionalApis& apis)
{
    Bind(apis.kernel32, "GetVolumePathNamesForVolumeNameW", apis.GetVolumePathNamesForVolumeNameW);
    Bind(apis.kernel32, "GetNativeSystemInfo", apis.GetNativeSystemInfo);
    Bind(apis.kernel32, "GetProductInfo", apis.GetProductInfo);
    Bind(apis.kernel32, "TzSpecificLocalTimeToSystemTime", apis.TzSpecificLocalTimeToSystemTime);

    apis.advapi32 = LoadSystemLibraryW(L"advapi32.dll");
    Bind(apis.advapi32, "LsaLookupNames", apis.LsaLookupNames);
    Bind(apis.advapi32, "LsaLookupNames2", apis.LsaLookupNames2);
    Bind(apis.advapi32, "CreateWellKnownSid", apis.CreateWellKnownSid);

    apis.shell32 = LoadSystemLibraryW(L"shell32.dll");
    Bind(apis.shell32, "SHParseDisplayName", apis.SHParseDisplayName);
    Bind(apis.shell32, "SHGetStockIconInfo", apis.SHGetStockIconInfo);
    Bind(apis.shell32, "SHCreateDefaultContextMenu", apis.SHCreateDefaultContextMenu);

    apis.ntdll = LoadSystemLibraryW(L"ntdll.dll");
    Bind(apis.ntdll, "NtOpenSymbolicLinkObject", apis.NtOpenSymbolicLinkObject);
    Bind(apis.ntdll, "NtQuerySymbolicLinkObject", apis.NtQuerySymbolicLinkObject);
    Bind(apis.ntdll, "NtClose", apis.NtClose);
    Bind(apis.ntdll, "NtRenameKey", apis.NtRenameKey);
    Bind(apis.ntdll, "RtlInitUnicodeString", apis.RtlInitUnicodeString);
    Bind(apis.ntdll, "NtDeleteKey", apis.NtDeleteKey);
    Bind(apis.ntdll, "RtlNtStatusToDosError", apis.RtlNtStatusToDosError);

    apis.shlwapi = LoadSystemLibraryW(L"shlwapi.dll");
    Bind(apis.shlwapi, "StrCmpLogicalW", apis.StrCmpLogicalW);

    apis.psapi = LoadSystemLibraryW(L"psapi.dll");
    Bind(apis.psapi, "EnumPageFilesW", apis.EnumPageFilesW);

    apis.winhttp = LoadSystemLibraryW(L"winhttp.dll");
    Bind(apis.winhttp, "WinHttpOpen", apis.WinHttpOpen);
    Bind(apis.winhttp, "WinHttpCloseHandle", apis.WinHttpCloseHandle);
    Bind(apis.winhttp, "WinHttpGetDefaultProxyConfiguration", apis.WinHttpGetDefaultProxyConfiguration);
    Bind(apis.winhttp, "WinHttpGetProxyForUrl", apis.WinHttpGetProxyForUrl);
    Bind(apis.winhttp, "WinHttpGetIEProxyConfigForCurrentUser", apis.WinHttpGetIEProxyConfigForCurrentUser);

    apis.ws2_32 = LoadSystemLibraryW(L"ws2_32.dll");
    Bind(apis.ws2_32, "WSANSPIoctl", apis.WSANSPIoctl);
}

} // namespace

OptionalApis& LoadOptionalApis()
{
    if (bound.load(std::memory_order_acquire))
        return table;
    std::lock_guard lock(bindMutex);
    // Another thread may have finished binding while this one waited for the lock. The mutex
    // already orders the memory, so a relaxed read is enough.
    if (bound.load(std::memory_order_relaxed))
        return table;
    // Binding is no failure of the caller's: its last error stays.
    const DWORD callerError = GetLastError();
    table.kernel32 = LoadSystemLibraryW(L"kernel32.dll");
    if (table.kernel32) {
        BindAll(table);
        // Set last, with release order, so a thread that sees true on the lock-free path also sees
        // every pointer. A failure to load another library does not hold it back, so that library
        // is not tried again.
        bound.store(true, std::memory_order_release);
    }
    SetLastError(callerError);
    return table;
}
