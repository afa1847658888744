// Token privileges as capabilities, and SID texts.
#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/identity/identity.h"
#include "platform/security/privileges.h"
#include "platform/security/sid_text.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The privileges the token lists, with their enabled flags.
std::vector<LUID_AND_ATTRIBUTES> ListPrivileges(HANDLE token)
{
    // The first call has no buffer, so it must fail and report in size how many bytes the list
    // needs; the second call fills a buffer of that size.
    DWORD size = 0;
    EXPECT_FALSE(GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // DWORD elements give the buffer the alignment TOKEN_PRIVILEGES needs. The division rounds
    // down, so one element is added: 30 bytes give 30 / 4 + 1 = 8 elements, which is 32 bytes.
    std::vector<DWORD> buffer(size / sizeof(DWORD) + 1);
    EXPECT_TRUE(GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size));
    const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    return std::vector<LUID_AND_ATTRIBUTES>(list->Privileges, list->Privileges + list->PrivilegeCount);
}

// A privilege that the token does not list counts as disabled, so false does not tell the two
// cases apart.
bool IsEnabled(HANDLE token, const wchar_t* name)
{
    LUID luid{};
    EXPECT_TRUE(LookupPrivilegeValueW(nullptr, name, &luid));
    for (const LUID_AND_ATTRIBUTES& entry : ListPrivileges(token)) {
        if (entry.Luid.LowPart == luid.LowPart)
            return (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    return false;
}

bool Adjust(HANDLE token, const wchar_t* name, bool enable)
{
    // TOKEN_PRIVILEGES has room for one entry, so each call changes a single privilege.
    TOKEN_PRIVILEGES change{};
    change.PrivilegeCount = 1;
    EXPECT_TRUE(LookupPrivilegeValueW(nullptr, name, &change.Privileges[0].Luid));
    change.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    // Success here does not prove that the privilege changed: the call may succeed and leave
    // ERROR_NOT_ALL_ASSIGNED as the last error, so a caller that cares checks GetLastError too.
    return AdjustTokenPrivileges(token, FALSE, &change, sizeof change, nullptr, nullptr) != FALSE;
}

// access() would check with the full capabilities of real uid 0.
bool CanWrite(const std::string& path)
{
    // open() judges by the effective capabilities of the calling thread, which are what Adjust
    // changes. Without O_CREAT and O_TRUNC it leaves the file as it was.
    const int file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (file >= 0)
        close(file);
    return file >= 0;
}

TEST(Privileges, NamesAreLookedUpWithoutRegardToCase)
{
    LUID luid{};
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"sebackupprivilege", &luid));
    EXPECT_EQ(luid.LowPart, 17u);
    EXPECT_FALSE(LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &luid));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
}

TEST(Privileges, RootDisablesAndEnablesThemInItsThread)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "root holds the privileges";
    // Capabilities belong to a thread: the test thread keeps its own.
    std::thread([] {
        HANDLE token = nullptr;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
        // Each privilege must start enabled and is switched back on before the next one, so no
        // round depends on the one before.
        for (const wchar_t* name : {SE_BACKUP_NAME, SE_RESTORE_NAME, SE_TCB_NAME}) {
            EXPECT_TRUE(IsEnabled(token, name)) << name;
            ASSERT_TRUE(Adjust(token, name, false)) << name;
            EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
            EXPECT_FALSE(IsEnabled(token, name)) << name;
            ASSERT_TRUE(Adjust(token, name, true)) << name;
            EXPECT_TRUE(IsEnabled(token, name)) << name;
        }
        CloseHandle(token);
    }).join();
}

TEST(Privileges, WithoutTheRestorePrivilegeRootCannotWriteAFileItMayNot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "root holds the privileges";
    TestRoot root;
    root.WriteFile("locked", "x");
    const std::string locked = root.Posix("locked");
    // Owned by another user and read-only even for that user, the file can be written by root only
    // through the override that the privilege stands for.
    ASSERT_EQ(chmod(locked.c_str(), 0400), 0);
    ASSERT_EQ(chown(locked.c_str(), 1000, 1000), 0);
    std::thread([&] {
        HANDLE token = nullptr;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
        ASSERT_TRUE(Adjust(token, SE_RESTORE_NAME, false));
        EXPECT_FALSE(CanWrite(locked));
        ASSERT_TRUE(Adjust(token, SE_RESTORE_NAME, true));
        // The same open succeeds once the privilege is back, so the refusal above came from the
        // privilege and not from the file.
        EXPECT_TRUE(CanWrite(locked));
        CloseHandle(token);
    }).join();
}

TEST(SidText, IsTheReverseOfTheBinaryForm)
{
    // The texts range from several sub-authorities down to none, as in S-1-0.
    for (const wchar_t* text : {L"S-1-5-18", L"S-1-5-32-544", L"S-1-5-21-1-2-3-1000", L"S-1-0"}) {
        SidBytes sid;
        ASSERT_TRUE(ConvertStringSidToSid(text, sid)) << text;
        std::wstring back;
        ASSERT_TRUE(ConvertSidToStringSidW(sid.data(), sid.size(), back)) << text;
        EXPECT_EQ(back, text);
    }
    const BYTE truncated[] = {1, 2, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
    std::wstring text;
    EXPECT_FALSE(ConvertSidToStringSidW(truncated, sizeof truncated, text));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
}

} // namespace
