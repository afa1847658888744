/*
 * Answers Windows-style questions about version, processor and metrics from Linux sources and a
 * few fixed values. GetSystemInfo and GetNativeSystemInfo share Fill and differ only in the
 * architecture they pass: one is settled by the compiler's macros, the other asks the kernel
 * through uname. GetSystemMetrics answers the edition indexes itself and passes the others to the
 * window backend.
 */
#include "platform/system/system_info.h"

#include "platform/base/last_error.h"
#include "platform/gdi/window_backend.h"
#include "platform/system/os_version.h"

#include <cstring>
#include <string_view>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

constexpr DWORD buildNumber = 19045;

// The exact names come first because "arm64" also begins with "arm": tested later, it would be
// taken for 32-bit ARM. A name that matches nothing, such as "riscv64", gives
// PROCESSOR_ARCHITECTURE_UNKNOWN.
WORD ArchitectureOfMachine(std::string_view machine)
{
    if (machine == "x86_64")
        return PROCESSOR_ARCHITECTURE_AMD64;
    if (machine == "aarch64" || machine == "arm64")
        return PROCESSOR_ARCHITECTURE_ARM64;
    if (machine == "ia64")
        return PROCESSOR_ARCHITECTURE_IA64;
    // Matches "i386" to "i686", whatever the second character is. The length test comes first and
    // keeps substr(2) within the text.
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        return PROCESSOR_ARCHITECTURE_INTEL;
    if (machine.rfind("arm", 0) == 0)
        return PROCESSOR_ARCHITECTURE_ARM;
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

WORD BuiltArchitecture()
{
#if defined(__x86_64__)
    return PROCESSOR_ARCHITECTURE_AMD64;
#elif defined(__i386__)
    return PROCESSOR_ARCHITECTURE_INTEL;
#elif defined(__aarch64__)
    return PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__arm__)
    return PROCESSOR_ARCHITECTURE_ARM;
#else
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
}

void Fill(SYSTEM_INFO* info, WORD architecture)
{
    // Fields not set below, such as the application addresses and the processor level, read as 0.
    std::memset(info, 0, sizeof *info);
    info->wProcessorArchitecture = architecture;
    info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    // sysconf gives -1 when it cannot tell; one processor is reported then, so the count is never
    // 0.
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
    // One bit for each processor: 8 of them give (1 << 8) - 1 = 0xFF. A shift by the full width of
    // the type is undefined, so from 64 processors on (32 in a 32-bit build) all bits are set
    // directly.
    info->dwActiveProcessorMask =
        info->dwNumberOfProcessors >= 8 * sizeof(std::uintptr_t) ? ~std::uintptr_t(0)
                                                                  : (std::uintptr_t(1) << info->dwNumberOfProcessors) - 1;
    info->dwAllocationGranularity = 65536;
}

} // namespace

BOOL GetVersionExW(OSVERSIONINFOEXW* info)
{
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const OsVersion version = GetOsVersion();
    std::memset(info, 0, sizeof *info);
    // The memset has just cleared the size the caller passed in, so it is written again.
    // szCSDVersion stays an empty string.
    info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    info->dwMajorVersion = version.major;
    info->dwMinorVersion = version.minor;
    info->dwBuildNumber = buildNumber;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->wServicePackMajor = version.servicePackMajor;
    info->wSuiteMask = VER_SUITE_SINGLEUSERTS;
    info->wProductType = VER_NT_WORKSTATION;
    return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info)
{
    Fill(info, BuiltArchitecture());
}

void GetNativeSystemInfo(SYSTEM_INFO* info)
{
    struct utsname name;
    Fill(info, uname(&name) == 0 ? ArchitectureOfMachine(name.machine) : BuiltArchitecture());
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_TABLETPC:
    case SM_MEDIACENTER:
    case SM_STARTER:
    case SM_SERVERR2:
        return 0;
    default: {
        const WindowBackend* backend = GetWindowBackend();
        return backend ? backend->systemMetric(index) : 0;
    }
    }
}
