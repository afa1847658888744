// The optional system functions: one process-wide table of functions that
// not every system has. They are never imported but bound by name at run
// time, and every caller tests the pointer and takes its documented path
// when the function is missing, so one program runs on every system.
//
// On Linux (platform/system/system_libraries.h) kernel32.dll's
// GetVolumePathNamesForVolumeNameW and GetNativeSystemInfo and shlwapi.dll's
// StrCmpLogicalW are bound; every
// other entry stays null because Linux has no counterpart, and its callers
// take their "missing" path: no product editions (GetProductInfo: the
// edition comes from the suite mask), no object-manager links (device
// names are final: ResolveSymbolicLink gives the name itself), no native
// registry handles (NtDeleteKey, RtlNtStatusToDosError), no WinHTTP or
// Internet settings (proxy discovery as its callers say), no name-space
// provider ioctls (WSANSPIoctl), well-known SIDs from their string forms,
// and the paging files from the registry's "PagingFiles" list, which the
// platform fills with the swap files. Entries whose callers are outside the
// service library are kept untyped (FARPROC); such a caller casts to its
// own declaration.
//
// Thread-safety: LoadOptionalApis may be called from any thread; the first
// call binds under a lock, later calls return at once. The table is not
// changed after binding (except by tests, which put fakes in it).
#pragma once

#include "platform/resources/resource_module.h"
#include "platform/system/system_info.h"
#include "platform/system/system_libraries.h"
#include "runtime/system/optional_function_types.h"

struct OptionalApis {
    // Module handles, never freed; kernel32 also marks the table as bound.
    HMODULE kernel32 = nullptr;
    HMODULE advapi32 = nullptr;
    HMODULE shell32 = nullptr;
    HMODULE ntdll = nullptr;
    HMODULE shlwapi = nullptr;
    HMODULE psapi = nullptr;
    HMODULE winhttp = nullptr;
    HMODULE ws2_32 = nullptr;

    // kernel32.dll
    BOOL (*GetVolumePathNamesForVolumeNameW)(const wchar_t* volumeName, wchar_t* pathNames, DWORD length,
                                             DWORD* returnLength) = nullptr;
    void (*GetNativeSystemInfo)(SYSTEM_INFO* info) = nullptr;
    BOOL (*GetProductInfo)(DWORD osMajor, DWORD osMinor, DWORD servicePackMajor, DWORD servicePackMinor,
                           DWORD* productType) = nullptr;
    FARPROC TzSpecificLocalTimeToSystemTime = nullptr;

    // advapi32.dll
    FARPROC LsaLookupNames = nullptr;
    FARPROC LsaLookupNames2 = nullptr;
    BOOL (*CreateWellKnownSid)(int wellKnownSidType, void* domainSid, void* sid, DWORD* size) = nullptr;

    // shell32.dll
    FARPROC SHParseDisplayName = nullptr;
    FARPROC SHGetStockIconInfo = nullptr;
    FARPROC SHCreateDefaultContextMenu = nullptr;

    // ntdll.dll
    NTSTATUS (*NtOpenSymbolicLinkObject)(HANDLE* link, DWORD desiredAccess, OBJECT_ATTRIBUTES* attributes) = nullptr;
    NTSTATUS (*NtQuerySymbolicLinkObject)(HANDLE link, UNICODE_STRING* target, DWORD* returnedLength) = nullptr;
    NTSTATUS (*NtClose)(HANDLE handle) = nullptr;
    FARPROC NtRenameKey = nullptr;
    FARPROC RtlInitUnicodeString = nullptr;
    NTSTATUS (*NtDeleteKey)(HANDLE key) = nullptr;
    DWORD (*RtlNtStatusToDosError)(NTSTATUS status) = nullptr;

    // shlwapi.dll
    FARPROC StrCmpLogicalW = nullptr;

    // psapi.dll
    BOOL (*EnumPageFilesW)(PENUM_PAGE_FILE_CALLBACKW callback, void* context) = nullptr;

    // winhttp.dll
    HINTERNET (*WinHttpOpen)(const wchar_t* agent, DWORD accessType, const wchar_t* proxy, const wchar_t* proxyBypass,
                             DWORD flags) = nullptr;
    BOOL (*WinHttpCloseHandle)(HINTERNET handle) = nullptr;
    BOOL (*WinHttpGetDefaultProxyConfiguration)(WINHTTP_PROXY_INFO* proxyInfo) = nullptr;
    BOOL (*WinHttpGetProxyForUrl)(HINTERNET session, const wchar_t* url, WINHTTP_AUTOPROXY_OPTIONS* options,
                                  WINHTTP_PROXY_INFO* proxyInfo) = nullptr;
    BOOL (*WinHttpGetIEProxyConfigForCurrentUser)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* config) = nullptr;

    // ws2_32.dll
    int (*WSANSPIoctl)(HANDLE lookup, DWORD controlCode, void* inBuffer, DWORD inSize, void* outBuffer,
                       DWORD outSize, DWORD* bytesReturned, WSACOMPLETION* completion) = nullptr;
};

// Binds the table on the first call: each library by name, each function by
// its exported name (exact case). When kernel32.dll cannot be had nothing is
// bound and the next call tries again. Every user calls it right before
// reading a pointer, and tests the pointer for null.
OptionalApis& LoadOptionalApis();
