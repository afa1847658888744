/*
 * Checks how the platform description and symbolic links are worked out from system calls that may
 * be missing. One process-wide table of function pointers stands between the tested code and the
 * system: OptionalApisTest saves it, its tests write fakes into it, and the next
 * GetPlatformValues() or ResolveSymbolicLink() call goes through them. The fakes are plain
 * functions, so they take their answers from file-level variables, or count calls in them. The
 * PlatformValues tests leave the table alone and compare results with expected numbers and texts.
 */
#include "platform/base/last_error.h"
#include "runtime/system/optional_functions.h"
#include "runtime/system/platform_description.h"
#include "runtime/system/symbolic_links.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace {

// Tests put fake functions into the process-wide table; it is given back.
class OptionalApisTest : public testing::Test {
protected:
    // LoadOptionalApis() returns a reference to the shared table. Initialising saved copies its
    // contents, and the assignment in the destructor writes them back over any fake, also when a
    // test has failed.
    OptionalApisTest() : saved(LoadOptionalApis()) {}
    ~OptionalApisTest() override { LoadOptionalApis() = saved; }

    const OptionalApis saved;
};

TEST_F(OptionalApisTest, BindsWhatLinuxHasAndLeavesTheRestNull)
{
    // An arbitrary value that must survive the call: looking for functions that do not exist must
    // not disturb the caller's last error. The fixture's constructor has already made one call by
    // now.
    SetLastError(1234);
    OptionalApis& apis = LoadOptionalApis();
    EXPECT_EQ(GetLastError(), 1234u);
    // The same object has to come back each time, because the other tests install their fakes
    // through this reference.
    EXPECT_EQ(&LoadOptionalApis(), &apis);
    EXPECT_NE(apis.kernel32, nullptr);
    EXPECT_NE(apis.GetVolumePathNamesForVolumeNameW, nullptr);
    EXPECT_NE(apis.GetNativeSystemInfo, nullptr);
    EXPECT_NE(apis.StrCmpLogicalW, nullptr);
    // No winhttp.dll: the four WinHTTP functions and the proxy settings are missing.
    EXPECT_EQ(apis.winhttp, nullptr);
    EXPECT_EQ(apis.WinHttpOpen, nullptr);
    EXPECT_EQ(apis.WinHttpCloseHandle, nullptr);
    EXPECT_EQ(apis.WinHttpGetDefaultProxyConfiguration, nullptr);
    EXPECT_EQ(apis.WinHttpGetProxyForUrl, nullptr);
    EXPECT_EQ(apis.WinHttpGetIEProxyConfigForCurrentUser, nullptr);
    // The pointers have different function types; cast to const void* they can be checked in one
    // loop.
    const void* missing[] = {
        reinterpret_cast<const void*>(apis.GetProductInfo),          reinterpret_cast<const void*>(apis.CreateWellKnownSid),
        reinterpret_cast<const void*>(apis.NtOpenSymbolicLinkObject), reinterpret_cast<const void*>(apis.NtDeleteKey),
        reinterpret_cast<const void*>(apis.RtlNtStatusToDosError),   reinterpret_cast<const void*>(apis.EnumPageFilesW),
        reinterpret_cast<const void*>(apis.WSANSPIoctl),
    };
    for (const void* function : missing)
        EXPECT_EQ(function, nullptr);
}

TEST(PlatformValues, ACountBelowEightIsASizeQuery)
{
    DWORD values[8] = {99, 99, 99, 99, 99, 99, 99, 99};
    // One less than the eight values needed. The call fails, puts the required 8 into count and
    // leaves the array as it was; a null count fails too.
    DWORD count = 7;
    EXPECT_FALSE(GetPlatformValues(values, &count));
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(values[0], 99u);
    EXPECT_FALSE(GetPlatformValues(values, nullptr));
}

TEST(PlatformValues, DescribeWindowsTenWorkstation)
{
    DWORD values[8];
    DWORD count = 8;
    ASSERT_TRUE(GetPlatformValues(values, &count));
    struct utsname name;
    ASSERT_EQ(uname(&name), 0);
    const DWORD architecture = std::string(name.machine) == "x86_64" ? 1 : 0;
    const DWORD expected[8] = {0, architecture, 10, 0, 19045, 0, 0, 0x40040000};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(values[i], expected[i]) << i;
    // This text is hexadecimal without prefixes: 10 appears as "a" and 19045 as "4a65".
    EXPECT_EQ(FormatPlatformValues(), wxString::Format(L"0 %x a 0 4a65 0 0 40040000", architecture));
    EXPECT_FALSE(IsWindows2000());
    EXPECT_FALSE(IsWindowsServer());
}

TEST(PlatformValues, KeyNamesAndValueTexts)
{
    // In these rows the number in the name lags one behind the index up to 7 (2 gives "os1", 7
    // gives "os6"), while 8 and 12 give "os8" and "os12".
    const struct {
        DWORD index;
        const wchar_t* name;
    } names[] = {{0, L"platform"}, {1, L"arch"}, {2, L"os1"}, {4, L"os3"}, {7, L"os6"}, {8, L"os8"}, {12, L"os12"}};
    for (const auto& entry : names)
        EXPECT_EQ(GetPlatformKeyName(entry.index), entry.name) << entry.index;

    // The index decides how a value reads: 1 is "mac" at index 0 but "x64" at index 1. Values
    // without a name fall back to decimal, so 0x40040000 becomes "1074003968", unlike the
    // hexadecimal of FormatPlatformValues().
    const struct {
        DWORD value;
        DWORD index;
        const wchar_t* text;
    } texts[] = {
        {0, 0, L"win"},  {1, 0, L"mac"},  {2, 0, L"linux"},    {3, 0, L"3"},        {0, 1, L"x86"},
        {1, 1, L"x64"},  {2, 1, L"IA64"}, {3, 1, L"PowerPC"},  {4, 1, L"4"},        {10, 2, L"10"},
        {19045, 4, L"19045"}, {0x40040000, 7, L"1074003968"},
    };
    for (const auto& entry : texts)
        EXPECT_EQ(FormatPlatformValue(entry.value, entry.index), entry.text) << entry.value << " " << entry.index;
}

TEST(PlatformValues, ProductDescriptionFromTheSuiteMask)
{
    // The product type sets the top bits: 0x40000000 for a workstation, 0x80000000 for a server,
    // 0xA0000000 for a domain controller. Suite bit 0x0100 suppresses 0x10 in the result, as the
    // first two rows show. In the last row the three metrics add 0x38000 to the 0x40040000 of the
    // first row, which gives 0x40078000.
    const struct {
        WORD suiteMask;
        BYTE productType;
        EditionMetrics metrics;
        DWORD description;
    } cases[] = {
        {0x0100, VER_NT_WORKSTATION, {}, 0x40040000},
        {0x0000, VER_NT_WORKSTATION, {}, 0x40040010},
        {0x0300, VER_NT_WORKSTATION, {}, 0x40000200},
        {0x0112, VER_NT_SERVER, {}, 0x80000002},
        {0x0000, VER_NT_DOMAIN_CONTROLLER, {}, 0xA0000010},
        {0x0100, VER_NT_SERVER, {true, false, false, false}, 0x80000100},
        {0x0100, VER_NT_WORKSTATION, {false, true, true, true}, 0x40078000},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(DescribeProductFromSuite(entry.suiteMask, entry.productType, entry.metrics), entry.description)
            << std::hex << entry.suiteMask;
}

// The fake has to fit a plain function pointer and cannot capture anything, so the test passes the
// answer through this variable.
WORD fakeArchitecture = 0;
void FakeNativeSystemInfo(SYSTEM_INFO* info)
{
    *info = SYSTEM_INFO{};
    info->wProcessorArchitecture = fakeArchitecture;
}

TEST_F(OptionalApisTest, ArchitectureIsTheMachinesEvenForAnotherBuild)
{
    LoadOptionalApis().GetNativeSystemInfo = FakeNativeSystemInfo;
    // ARM64 has no number of its own here and is reported as 0, the same as Intel.
    const struct {
        WORD architecture;
        DWORD field;
    } cases[] = {{PROCESSOR_ARCHITECTURE_AMD64, 1}, {PROCESSOR_ARCHITECTURE_IA64, 2},
                 {PROCESSOR_ARCHITECTURE_INTEL, 0}, {PROCESSOR_ARCHITECTURE_ARM64, 0}};
    for (const auto& entry : cases) {
        fakeArchitecture = entry.architecture;
        DWORD values[8];
        DWORD count = 8;
        ASSERT_TRUE(GetPlatformValues(values, &count));
        EXPECT_EQ(values[1], entry.field) << entry.architecture;
    }
    // Without the native call, the program's own processor.
    LoadOptionalApis().GetNativeSystemInfo = nullptr;
    // With the pointer null, GetPlatformValues() must fall back to GetSystemInfo(), so the
    // expected value is derived from that same call.
    SYSTEM_INFO own{};
    GetSystemInfo(&own);
    DWORD values[8];
    DWORD count = 8;
    ASSERT_TRUE(GetPlatformValues(values, &count));
    EXPECT_EQ(values[1], own.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? 1u : 0u);
}

DWORD fakeProductType = 0;
// Fails for a major version other than 10, so a caller that passed the wrong version would not get
// the product type. A type of 0 plays a system that cannot name its product.
BOOL FakeProductInfo(DWORD major, DWORD, DWORD, DWORD, DWORD* type)
{
    *type = fakeProductType;
    return major == 10 && fakeProductType != 0;
}

TEST_F(OptionalApisTest, ProductTypeWhenTheSystemCanNameIt)
{
    LoadOptionalApis().GetProductInfo = FakeProductInfo;
    // 15 is reported as 10, while 0x30 and 1 pass unchanged. For 0 the fake fails and the value
    // comes from the suite mask again, 0x40040000.
    const struct {
        DWORD productType;
        DWORD field;
    } cases[] = {{15, 10}, {0x30, 0x30}, {1, 1}, {0, 0x40040000}};
    for (const auto& entry : cases) {
        fakeProductType = entry.productType;
        DWORD values[8];
        DWORD count = 8;
        ASSERT_TRUE(GetPlatformValues(values, &count));
        EXPECT_EQ(values[7], entry.field) << entry.productType;
    }
}

// An object-manager name space of one link, asked for its size first.
int closes = 0;
NTSTATUS FakeOpenLink(HANDLE* link, DWORD, OBJECT_ATTRIBUTES* attributes)
{
    // Length counts bytes and the buffer need not end in a null, so the name is built from pointer
    // and length.
    const std::wstring name(attributes->ObjectName->Buffer, attributes->ObjectName->Length / sizeof(wchar_t));
    if (name != L"\\??\\C:" || !(attributes->Attributes & OBJ_CASE_INSENSITIVE))
        return static_cast<NTSTATUS>(0xC0000034);
    *link = reinterpret_cast<HANDLE>(1);
    return STATUS_SUCCESS;
}
// The needed size is stored before the buffer is checked, so a caller whose buffer is too small
// learns how much to allocate for its second call. No terminator is written; the caller has to
// rely on Length.
NTSTATUS FakeQueryLink(HANDLE, UNICODE_STRING* target, DWORD* returned)
{
    const std::wstring text = L"\\Device\\HarddiskVolume3";
    *returned = DWORD(text.size() * sizeof(wchar_t));
    if (target->MaximumLength < *returned)
        return STATUS_BUFFER_TOO_SMALL;
    std::copy(text.begin(), text.end(), target->Buffer);
    target->Length = WORD(*returned);
    return STATUS_SUCCESS;
}
NTSTATUS FakeClose(HANDLE)
{
    ++closes;
    return STATUS_SUCCESS;
}

TEST_F(OptionalApisTest, SymbolicLinksResolveOnlyWithTheNativeCalls)
{
    // Without the native functions the name comes back unchanged.
    EXPECT_EQ(ResolveSymbolicLink(L"\\??\\C:"), L"\\??\\C:");
    OptionalApis& apis = LoadOptionalApis();
    apis.NtOpenSymbolicLinkObject = FakeOpenLink;
    apis.NtQuerySymbolicLinkObject = FakeQueryLink;
    apis.NtClose = FakeClose;
    EXPECT_EQ(ResolveSymbolicLink(L"\\??\\C:"), L"\\Device\\HarddiskVolume3");
    EXPECT_EQ(closes, 1);
    // Opening this name fails in the fake, so the name itself is the answer and there is no handle
    // to close: closes stays at 1.
    EXPECT_EQ(ResolveSymbolicLink(L"\\Device\\HarddiskVolume3"), L"\\Device\\HarddiskVolume3");
    EXPECT_EQ(closes, 1);
}

} // namespace
