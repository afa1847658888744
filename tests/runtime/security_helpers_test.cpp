// SID holders and sizes, token privileges, the paging-file list and the
// permissions of restored files.
#include "runtime/paths/path_patterns.h"
#include "runtime/security/security.h"
#include "runtime/system/volume_map.h"
#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/registry/registry_text.h"
#include "platform/security/sid_text.h"
#include "tests/runtime/machine_fixture.h"

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(SidSizes, FollowTheCountOfSubAuthorities)
{
    // A SID takes 8 bytes and 4 more for each sub-authority. S-1-5-21-1-2-3-1000 has five of them
    // after the authority 5, so 8 + 5 * 4 = 28; S-1-0 has none and stays at 8.
    const struct {
        const wchar_t* text;
        DWORD size;
    } cases[] = {
        {L"S-1-5-18", 12},
        {L"S-1-5-32-544", 16},
        {L"S-1-5-21-1-2-3-1000", 28},
        {L"S-1-0", 8},
    };
    for (const auto& c : cases) {
        // Smaller than the shortest SID, so the first call must fail in every case and report the
        // needed size through the same variable.
        DWORD size = 4;
        BYTE small[4] = {};
        EXPECT_FALSE(CopySidFromString(&size, c.text, small)) << c.text;
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << c.text;
        EXPECT_EQ(size, c.size) << c.text;
        // Room for the longest SID: 8 + 15 * 4 = 68.
        BYTE buffer[68] = {};
        // The failed call has overwritten the size, so the real capacity must be set again.
        size = sizeof buffer;
        EXPECT_TRUE(CopySidFromString(&size, c.text, buffer)) << c.text;
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        EXPECT_EQ(size, c.size);
        // The second byte of a binary SID is its count of sub-authorities: (28 - 8) / 4 = 5.
        EXPECT_EQ(buffer[1], (c.size - 8) / 4) << c.text;
    }
    // Text that is no SID is reported as such even though there is no buffer to write to. The size
    // pointer, on the other hand, is required.
    DWORD size = 68;
    EXPECT_FALSE(CopySidFromString(&size, L"S-1-5-x", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
    EXPECT_FALSE(CopySidFromString(nullptr, L"S-1-5-18", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(WellKnownSids, AreMadeFromTheirStringForms)
{
    const struct {
        WELL_KNOWN_SID_TYPE type;
        const wchar_t* text;
    } cases[] = {
        {WinInteractiveSid, L"S-1-5-4"},         {WinLocalSystemSid, L"S-1-5-18"},
        {WinLocalServiceSid, L"S-1-5-19"},       {WinNetworkServiceSid, L"S-1-5-20"},
        {WinBuiltinAdministratorsSid, L"S-1-5-32-544"}, {WinBuiltinUsersSid, L"S-1-5-32-545"},
        {WinBuiltinBackupOperatorsSid, L"S-1-5-32-551"},
    };
    for (const auto& c : cases) {
        // The handle comes with one reference that belongs to the caller, hence the Release at the
        // end of each round.
        SidHandle* sid = MakeWellKnownSid(c.type);
        ASSERT_TRUE(sid) << c.text;
        std::wstring text;
        ASSERT_TRUE(ConvertSidToStringSidW(sid->GetSid().data(), sid->GetSid().size(), text));
        EXPECT_EQ(text, c.text);
        sid->Release();
    }
    // A type that is not supported gives null here, and ERROR_CALL_NOT_IMPLEMENTED from the call
    // below that reports errors.
    EXPECT_EQ(MakeWellKnownSid(static_cast<WELL_KNOWN_SID_TYPE>(12)), nullptr);
    DWORD size = 0;
    EXPECT_FALSE(CreateWellKnownSidCompat(WinLocalSystemSid, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(CreateWellKnownSidCompat(static_cast<WELL_KNOWN_SID_TYPE>(12), &size, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
}

TEST(SidHandles, CompareByTheirBytes)
{
    // The same account made in two ways, from text and from its type, so that equality has to come
    // from the contents.
    SidHandle* fromText = MakeSidFromString(L"S-1-5-18");
    SidHandle* fromType = MakeWellKnownSid(WinLocalSystemSid);
    SidHandle* other = MakeSidFromString(L"S-1-5-19");
    ASSERT_TRUE(fromText && fromType && other);
    EXPECT_TRUE(SidHandle::Equals(fromText, fromType));
    EXPECT_FALSE(SidHandle::Equals(fromText, other));
    // Null handles may be compared: two nulls are equal, and null differs from any SID.
    EXPECT_TRUE(SidHandle::Equals(nullptr, nullptr));
    EXPECT_FALSE(SidHandle::Equals(fromText, nullptr));
    EXPECT_EQ(MakeSidFromString(L".DEFAULT"), nullptr);
    // The pair leaves the count where it was, so the handle must still be usable afterwards.
    fromText->AddRef();
    fromText->Release();
    EXPECT_TRUE(SidHandle::Equals(fromText, fromType)); // one reference is left
    // Gives back the one reference held on each handle; none of the pointers may be used after
    // this.
    for (SidHandle* sid : {fromText, fromType, other})
        sid->Release();
}

TEST(TokenPrivileges, RootEnablesAndConfirmsThem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "root holds the privileges";
    // The join waits for the thread, so all results are in before the test ends. A failed ASSERT
    // inside leaves only the lambda.
    std::thread([] {
        HANDLE token = nullptr;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
        for (const wchar_t* name : {SE_BACKUP_NAME, SE_RESTORE_NAME, SE_TCB_NAME}) {
            LUID luid{};
            ASSERT_TRUE(LookupPrivilegeValueW(nullptr, name, &luid));
            // Switched off first and checked, so that the later check proves the enabling worked
            // and not that the privilege was on from the start.
            EXPECT_TRUE(EnableTokenPrivilege(false, name, token)) << name;
            EXPECT_FALSE(IsTokenPrivilegeEnabled(token, luid)) << name;
            EXPECT_TRUE(EnableTokenPrivilege(true, name, token)) << name;
            EXPECT_TRUE(IsTokenPrivilegeEnabled(token, luid)) << name;
        }
        // An unknown name must fail instead of passing as a change with nothing to do.
        EXPECT_FALSE(EnableTokenPrivilege(true, L"SeNoSuchPrivilege", token));
        CloseHandle(token);
    }).join();
}

class SecurityMachine : public MachineTest {};

TEST_F(SecurityMachine, RootIsAnAdministrator)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the test user may be in no administrators group";
    EXPECT_TRUE(IsUserAdmin());
}

TEST_F(SecurityMachine, PagingFilesComeFromTheMachinesList)
{
    std::vector<wxString> files;
    // Returning nonzero asks for the next path; 0 ends the listing.
    const auto collect = [&files](const wxString& path) {
        files.push_back(path);
        return 1;
    };
    // The list has not been written yet, so the call fails and must not report any path; one
    // collected here would spoil the comparison below.
    EXPECT_FALSE(EnumPagingFiles(collect));
    EXPECT_EQ(GetLastError(), ERROR_BADKEY);

    wxRegKey key(L"HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Memory Management");
    ASSERT_TRUE(key.Create());
    // Each entry with its null, then the empty one (ToUtf16Le adds its null).
    std::wstring list;
    // One entry with its two sizes, one whose name contains a space, and one with ? in place of
    // the drive letter.
    for (const wchar_t* entry : {L"C:\\pagefile.sys 2046 4092", L"C:\\my swap 1 2", L"?:\\pagefile.sys"}) {
        list += entry;
        list += L'\0';
    }
    const std::vector<BYTE> data = ToUtf16Le(list);
    ASSERT_TRUE(key.SetRawValue(L"PagingFiles", wxRegKey::Type_Multi_String, data.data(), data.size()));

    // Only the trailing numbers are cut off, not everything after the first space: "C:\my swap 1
    // 2" becomes "C:\my swap".
    std::vector<wxString> expected{L"C:\\pagefile.sys", L"C:\\my swap"};
    // The ? entry stands for one file on each volume that is neither removable nor on the network.
    // The expected paths are built from the volumes of the machine running the test, in the order
    // GetVolumeRoots gives them.
    for (const wxString& root : GetVolumeRoots()) {
        if (!IsRemovableOrNetworkPath(root))
            expected.push_back(root + L"pagefile.sys");
    }
    EXPECT_TRUE(EnumPagingFiles(collect));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(files, expected);

    // Stopping early is no failure: the call still returns true, and only the first path has been
    // delivered.
    files.clear();
    EXPECT_TRUE(EnumPagingFiles([&files](const wxString& path) {
        files.push_back(path);
        return 0;
    }));
    EXPECT_EQ(files, std::vector<wxString>{L"C:\\pagefile.sys"});
}

} // namespace
