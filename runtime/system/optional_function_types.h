// Declarations of the optional system functions' types, which no platform
// header carries because the platform does not provide those functions
// (see optional_functions.h).
#pragma once

#include "platform/base/win_types.h"

#include <cstddef>

// ---- ntdll.dll

using NTSTATUS = LONG;

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002);
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023);

// Lengths in bytes, without a terminator.
struct UNICODE_STRING {
    WORD Length;
    WORD MaximumLength;
    wchar_t* Buffer;
};

constexpr DWORD OBJ_CASE_INSENSITIVE = 0x00000040;

struct OBJECT_ATTRIBUTES {
    DWORD Length;
    HANDLE RootDirectory;
    UNICODE_STRING* ObjectName;
    DWORD Attributes;
    void* SecurityDescriptor;
    void* SecurityQualityOfService;
};

// ---- psapi.dll

struct ENUM_PAGE_FILE_INFORMATION {
    DWORD cb;
    DWORD Reserved;
    std::size_t TotalSize;
    std::size_t TotalInUse;
    std::size_t PeakUsage;
};

// Answers TRUE to go on.
using PENUM_PAGE_FILE_CALLBACKW = BOOL (*)(void* context, ENUM_PAGE_FILE_INFORMATION* information,
                                           const wchar_t* fileName);

// ---- winhttp.dll

using HINTERNET = void*;

struct WINHTTP_PROXY_INFO {
    DWORD dwAccessType;
    wchar_t* lpszProxy;
    wchar_t* lpszProxyBypass;
};

struct WINHTTP_AUTOPROXY_OPTIONS {
    DWORD dwFlags;
    DWORD dwAutoDetectFlags;
    const wchar_t* lpszAutoConfigUrl;
    void* lpvReserved;
    DWORD dwReserved;
    BOOL fAutoLogonIfChallenged;
};

struct WINHTTP_CURRENT_USER_IE_PROXY_CONFIG {
    BOOL fAutoDetect;
    wchar_t* lpszAutoConfigUrl;
    wchar_t* lpszProxy;
    wchar_t* lpszProxyBypass;
};

// ---- ws2_32.dll

struct WSACOMPLETION;
