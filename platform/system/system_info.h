// What the system says about itself: its version and edition, its
// processor, and the edition metrics. The platform description of the
// shared runtime reports them to the servers and logs them at start-up.
//
// The system reports itself as Windows 10.0 (os_version.h), build 19045, no
// service pack, a workstation whose suite mask holds only single-user
// terminal services, as every Windows 10 desktop does; a Linux machine is
// never a server edition, so the client backs it up without the server
// option.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    wchar_t szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
constexpr BYTE VER_NT_SERVER = 3;
constexpr WORD VER_SUITE_SINGLEUSERTS = 0x0100;
constexpr WORD VER_SUITE_PERSONAL = 0x0200;

// dwOSVersionInfoSize must be sizeof(OSVERSIONINFOEXW), else
// ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionExW(OSVERSIONINFOEXW* info);

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    void* lpMinimumApplicationAddress;
    void* lpMaximumApplicationAddress;
    std::uintptr_t dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

// The processor this program was built for.
void GetSystemInfo(SYSTEM_INFO* info);
// The machine's own processor (the kernel's machine name), which a 32-bit
// program on a 64-bit kernel sees as 64-bit.
void GetNativeSystemInfo(SYSTEM_INFO* info);

constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CXMENUCHECK = 71;
constexpr int SM_CYMENUCHECK = 72;
constexpr int SM_TABLETPC = 86;
constexpr int SM_MEDIACENTER = 87;
constexpr int SM_STARTER = 88;
constexpr int SM_SERVERR2 = 89;

// The desktop's metrics come from the window backend (0 without one). No
// edition here is a Tablet PC, Media Center, Starter or Server R2 edition,
// and Windows answers 0 for an index it does not know.
int GetSystemMetrics(int index);
