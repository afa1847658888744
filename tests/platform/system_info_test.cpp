/*
 * Checks what the Windows-style system queries answer on Linux: a fixed Windows version, the real
 * processor, and a kernel32 that offers some functions by name. Libraries and functions that are
 * not offered have to fail with the proper last error, since a caller that probes for them decides
 * by that.
 */
#include "platform/base/last_error.h"
#include "platform/system/system_info.h"
#include "platform/system/system_libraries.h"
#include "platform/volumes/volumes.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace {

TEST(SystemInfo, ReportsWindowsTenWorkstation)
{
    OSVERSIONINFOEXW version{};
    // The structure's size is still zero here, and the call refuses it; a caller has to set
    // dwOSVersionInfoSize first.
    EXPECT_FALSE(GetVersionExW(&version));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExW(&version));
    EXPECT_EQ(version.dwMajorVersion, 10u);
    EXPECT_EQ(version.dwMinorVersion, 0u);
    EXPECT_EQ(version.dwBuildNumber, 19045u);
    EXPECT_EQ(version.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(version.wProductType, VER_NT_WORKSTATION);
    EXPECT_EQ(version.wSuiteMask, VER_SUITE_SINGLEUSERTS);
    EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 0);
}

TEST(SystemInfo, NativeProcessorIsTheKernelsMachine)
{
    SYSTEM_INFO native{};
    GetNativeSystemInfo(&native);
    struct utsname name;
    ASSERT_EQ(uname(&name), 0);
    // The architecture is compared on x86_64 only; other machines get just the two checks for
    // values above zero.
    if (std::string(name.machine) == "x86_64") {
        EXPECT_EQ(native.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    }
    EXPECT_GT(native.dwNumberOfProcessors, 0u);
    EXPECT_GT(native.dwPageSize, 0u);
}

TEST(SystemLibraries, ExportOnlyWhatLinuxHas)
{
    HMODULE kernel32 = LoadSystemLibraryW(L"KERNEL32.dll");
    ASSERT_NE(kernel32, nullptr);
    // Library names match in any case and give the same handle, while function names, as the
    // lower-case lookup below shows, match only exactly.
    EXPECT_EQ(LoadSystemLibraryW(L"kernel32.dll"), kernel32);
    EXPECT_EQ(GetSystemProcAddress(kernel32, "GetVolumePathNamesForVolumeNameW"),
              reinterpret_cast<FARPROC>(GetVolumePathNamesForVolumeNameW));
    EXPECT_EQ(GetSystemProcAddress(kernel32, "GetNativeSystemInfo"), reinterpret_cast<FARPROC>(GetNativeSystemInfo));
    EXPECT_EQ(GetSystemProcAddress(kernel32, "getnativesysteminfo"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetSystemProcAddress(kernel32, "GetProductInfo"), nullptr);
    for (const wchar_t* missing : {L"winhttp.dll", L"ntdll.dll", L"ws2_32.dll", L"psapi.dll"}) {
        EXPECT_EQ(LoadSystemLibraryW(missing), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
}

} // namespace
