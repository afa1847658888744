/*
 * Collects eight numbers that describe the system and turns them into key names and text.
 * GetPlatformValues reads the version once, then adds the architecture and a product description,
 * which comes from GetProductInfo where that is bound and otherwise from the suite mask and system
 * metrics. FormatPlatformValues prints the result of GetPlatformValues.
 */
#include "runtime/system/platform_description.h"

#include "platform/system/system_info.h"
#include "runtime/system/optional_functions.h"

#include <iterator>

namespace {

constexpr DWORD productTypeToReportAsBusiness = 15;
constexpr DWORD reportedBusinessType = 10;

// The structure's size must be set before the call, because it tells GetVersionExW that the
// extended form, with suite mask and product type, is wanted.
bool ReadVersion(OSVERSIONINFOEXW& version)
{
    version = OSVERSIONINFOEXW{};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExW(&version);
}

// Prefers the native query, since GetSystemInfo describes the emulated processor to a 32-bit
// program on a 64-bit system. The results match the indexes of the architecture names in
// FormatPlatformValue, so an unlisted processor is reported as 0, "x86".
DWORD Architecture(OptionalApis& apis)
{
    SYSTEM_INFO info{};
    if (apis.GetNativeSystemInfo)
        apis.GetNativeSystemInfo(&info);
    else
        GetSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: return 1;
    case PROCESSOR_ARCHITECTURE_IA64: return 2;
    default: return 0;
    }
}

DWORD ProductDescription(OptionalApis& apis, const OSVERSIONINFOEXW& version)
{
    DWORD productType = 0;
    // A product type of 15 is reported as 10. If the function is missing or fails, the description
    // is built from the suite below.
    if (apis.GetProductInfo && apis.GetProductInfo(version.dwMajorVersion, version.dwMinorVersion,
                                                   version.wServicePackMajor, version.wServicePackMinor,
                                                   &productType))
        return productType == productTypeToReportAsBusiness ? reportedBusinessType : productType;
    EditionMetrics metrics;
    metrics.serverR2 = GetSystemMetrics(SM_SERVERR2) != 0;
    metrics.mediaCenter = GetSystemMetrics(SM_MEDIACENTER) != 0;
    metrics.starter = GetSystemMetrics(SM_STARTER) != 0;
    metrics.tabletPc = GetSystemMetrics(SM_TABLETPC) != 0;
    return DescribeProductFromSuite(version.wSuiteMask, version.wProductType, metrics);
}

} // namespace

bool IsWindows2000()
{
    OSVERSIONINFOEXW version;
    return ReadVersion(version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion == 5 &&
           version.dwMinorVersion == 0;
}

bool IsWindowsServer()
{
    OSVERSIONINFOEXW version;
    return ReadVersion(version) && version.wProductType != VER_NT_WORKSTATION;
}

bool GetPlatformValues(DWORD* values, DWORD* count)
{
    if (!count)
        return false;
    // The count is replaced before the checks, so a caller that offers 4, or passes no array, gets
    // false and learns that 8 are needed.
    const DWORD offered = *count;
    *count = PlatformValueCount;
    OSVERSIONINFOEXW version;
    if (offered < PlatformValueCount || !values || !ReadVersion(version))
        return false;
    OptionalApis& apis = LoadOptionalApis();
    values[0] = 0;
    values[1] = Architecture(apis);
    values[2] = version.dwMajorVersion;
    values[3] = version.dwMinorVersion;
    values[4] = version.dwBuildNumber;
    values[5] = version.wServicePackMajor;
    values[6] = version.wServicePackMinor;
    values[7] = ProductDescription(apis, version);
    return true;
}

wxString GetPlatformKeyName(DWORD index)
{
    switch (index) {
    case 0: return L"platform";
    case 1: return L"arch";
    // Fields 2 to 7 are numbered from 1, so index 2 gives "os1" and 7 gives "os6". From 8 on the
    // index is used as it is, so 8 gives "os8" and "os7" does not occur.
    default: return wxString::Format(L"os%u", index <= 7 ? index - 1 : index);
    }
}

wxString FormatPlatformValue(DWORD value, DWORD index)
{
    static const wchar_t* const platforms[] = {L"win", L"mac", L"linux"};
    static const wchar_t* const architectures[] = {L"x86", L"x64", L"IA64", L"PowerPC"};
    if (index == 0 && value < std::size(platforms))
        return platforms[value];
    if (index == 1 && value < std::size(architectures))
        return architectures[value];
    return wxString::Format(L"%u", value);
}

wxString FormatPlatformValues()
{
    DWORD values[PlatformValueCount];
    DWORD count = PlatformValueCount;
    if (!GetPlatformValues(values, &count))
        return wxString();
    wxString text;
    for (DWORD i = 0; i < count; ++i)
        text += wxString::Format(i == 0 ? L"%x" : L" %x", values[i]);
    return text;
}

// Pure arithmetic on its arguments. A workstation with suite 0x0100 and no metrics gives
// 0x40040000; with suite 0x0300 the personal bit stays and the result is 0x40000200.
DWORD DescribeProductFromSuite(WORD suiteMask, BYTE productType, const EditionMetrics& metrics)
{
    constexpr DWORD notSingleUser = 0x0010;
    constexpr DWORD singleUserOrR2 = 0x0100; // single-user terminal services in the suite, Server R2 here
    constexpr DWORD personal = 0x0200;
    constexpr DWORD server = 0x80000000;
    DWORD description = suiteMask & ~(notSingleUser | singleUserOrR2);
    // Tests the original mask, because bit 0x0100 has just been cleared from the description to be
    // reused for Server R2.
    if (!(suiteMask & singleUserOrR2))
        description |= notSingleUser;
    if (metrics.serverR2)
        description |= singleUserOrR2;
    if (metrics.mediaCenter)
        description |= 0x8000;
    if (metrics.starter)
        description |= 0x10000;
    if (metrics.tabletPc)
        description |= 0x20000;
    if (productType == VER_NT_SERVER)
        description |= server;
    else if (productType == VER_NT_WORKSTATION)
        description |= 0x40000000;
    else if (productType == VER_NT_DOMAIN_CONTROLLER)
        description |= 0xA0000000;
    // The domain controller value 0xA0000000 contains the server bit 0x80000000, so this test
    // covers both server types.
    if (!(description & (server | personal)))
        description |= 0x40000;
    return description;
}
