#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

namespace {

TEST(DriveMap, TranslatesWindowsFormsBelowTheRoot)
{
    TestRoot root;
    root.WriteFile("etc/drivemap", "# extra drives\nD: /srv/data/\n\\\\Srv\\Share /mnt/share\n");
    ReloadDriveMap();
    const struct {
        std::wstring windows;
        std::string posix;
    } cases[] = {
        {L"C:\\home\\ann\\a.txt", root.Path() + "/home/ann/a.txt"},
        {L"c:/home/ann/", root.Path() + "/home/ann"},
        {L"C:\\", root.Path()},
        {L"C:", root.Path()},
        {L"\\\\?\\C:\\x\\.\\y\\..\\z", root.Path() + "/x/z"},
        {L"C:\\..\\..\\escape", root.Path() + "/escape"},
        {L"d:\\reports", "/srv/data/reports"},
        {L"\\\\srv\\share\\x\\y", "/mnt/share/x/y"},
        {L"\\\\?\\UNC\\SRV\\SHARE\\x", "/mnt/share/x"},
        {L"Z:\\usr\\bin", "/usr/bin"},
        {std::wstring(L"C:\\a") + wchar_t(0xF03A) + L"b", root.Path() + "/a:b"},
    };
    for (const auto& entry : cases) {
        std::string posix;
        ASSERT_TRUE(ToPosixPath(entry.windows, posix)) << std::string(entry.windows.begin(), entry.windows.end());
        EXPECT_EQ(posix, entry.posix);
    }
}

TEST(DriveMap, RefusesUnmappedAndInvalidNames)
{
    TestRoot root;
    const struct {
        std::wstring windows;
        DWORD error;
    } cases[] = {
        {L"Q:\\x", ERROR_PATH_NOT_FOUND},
        {L"\\\\nobody\\share\\x", ERROR_PATH_NOT_FOUND},
        {L"C:\\file.txt:stream", ERROR_INVALID_NAME},
        {L"C:\\a*b", ERROR_INVALID_NAME},
    };
    for (const auto& entry : cases) {
        std::string posix;
        EXPECT_FALSE(ToPosixPath(entry.windows, posix));
        EXPECT_EQ(GetLastError(), entry.error);
    }
}

TEST(DriveMap, LinuxPathsComeBackInWindowsForm)
{
    TestRoot root;
    const struct {
        std::string posix;
        std::wstring windows;
    } cases[] = {
        {root.Path(), L"C:\\"},
        {root.Path() + "/etc/x", L"C:\\etc\\x"},
        {"/usr/lib", L"Z:\\usr\\lib"},
        {root.Path() + "/a:b", std::wstring(L"C:\\a") + wchar_t(0xF03A) + L"b"},
    };
    for (const auto& entry : cases) {
        std::wstring windows;
        ASSERT_TRUE(FromPosixPath(entry.posix, windows));
        EXPECT_EQ(windows, entry.windows);
    }
}

TEST(NameEncoding, RoundTripsEveryLinuxName)
{
    const std::string names[] = {"plain.txt", "a:b", "back\\slash", "what?*", "\xff\xfe raw", "caf\xc3\xa9",
                                 "\xef\x80\x81 private", "tab\there"};
    for (const std::string& name : names) {
        const std::wstring windows = LinuxNameToWindows(name);
        for (wchar_t c : windows)
            EXPECT_TRUE(c >= 0x20 && c != L':' && c != L'\\' && c != L'*' && c != L'?') << name;
        std::string back;
        ASSERT_TRUE(WindowsNameToLinux(windows, back));
        EXPECT_EQ(back, name);
    }
    EXPECT_EQ(LinuxNameToWindows("caf\xc3\xa9"), L"caf\u00e9");
}

} // namespace
