/*
 * Translates paths between their Windows, Linux and displayed forms and checks that the directions
 * agree. The path cases build a TestRoot, which stands behind C:, and some add lines to
 * etc/drivemap and call ReloadDriveMap before translating. The name cases work on single
 * components without a root: characters that a Windows name can't hold travel as private-use
 * characters, 0xF000 plus the byte. The last case feeds random names through both directions to
 * show that each encoded name has one spelling only.
 */
#include "platform/base/last_error.h"
#include "platform/drives/display_path.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "tests/support/hostile_names.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <iterator>
#include <random>

namespace {

// A user sees and types the Linux form; the engine gets its own back.
TEST(DisplayPath, ShowsAndTakesTheLinuxForm)
{
    TestRoot root;
    root.WriteFile("etc/drivemap", "D: /srv/data\n");
    // The new lines count only after a reload, so it has to come before the first translation.
    ReloadDriveMap();
    const std::wstring top = FromUtf8(root.Path());
    // 0xF03A is 0xF000 + 0x3A, the escape of a colon: the user sees and types a plain "a:b", while
    // the engine keeps the escaped name.
    const struct {
        std::wstring engine;
        std::wstring shown;
    } cases[] = {
        {L"C:\\home\\ann\\a.txt", top + L"/home/ann/a.txt"},
        {L"D:\\reports", L"/srv/data/reports"},
        {L"Z:\\usr\\bin", L"/usr/bin"},
        {std::wstring(L"C:\\a") + wchar_t(0xF03A) + L"b", top + L"/a:b"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(ToDisplayPath(entry.engine), entry.shown);
        std::wstring back;
        // The way back must give the engine's exact text, so a path copied from the display and
        // typed again names the same file.
        ASSERT_TRUE(FromDisplayPath(entry.shown, back));
        EXPECT_EQ(back, entry.engine);
    }
    // What is no absolute Windows path, or no mapped one, stays as it is;
    // a typed Windows form is taken as it is.
    for (const std::wstring text : {L"VSS\\x", L"Q:\\nowhere", L""}) {
        EXPECT_EQ(ToDisplayPath(text), text);
        std::wstring back;
        ASSERT_TRUE(FromDisplayPath(text, back));
        EXPECT_EQ(back, text);
    }
    std::wstring typed;
    ASSERT_TRUE(FromDisplayPath(L"C:\\typed", typed));
    EXPECT_EQ(typed, L"C:\\typed");
    // A name that is no UTF-8 keeps its Windows form, which can be typed.
    const std::wstring raw = std::wstring(L"C:\\x") + EscapedNameCharacter(0xFF);
    EXPECT_EQ(ToDisplayPath(raw), raw);
    // Z: otherwise stands for the whole Linux tree and catches any path. Moved to /srv, it leaves
    // /elsewhere/x below neither drive, and the translation has to fail.
    root.WriteFile("etc/drivemap", "Z: /srv\n");
    ReloadDriveMap();
    std::wstring unmapped;
    EXPECT_FALSE(FromDisplayPath(L"/elsewhere/x", unmapped));
}

TEST(DriveMap, TranslatesWindowsFormsBelowTheRoot)
{
    TestRoot root;
    // A comment, a drive with a trailing slash and a network share: the slash must not be doubled
    // in "/srv/data/reports", and the share has to match whatever its case.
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
    // An unknown drive or share is a missing path, while a bad character is an invalid name. The
    // escapes decode to a dot (0xF02E), a slash (0xF02F), NUL (0xF000) and "A" (0xF041); accepting
    // the first three would let a name turn into a path step, a separator or an early end.
    const struct {
        std::wstring windows;
        DWORD error;
    } cases[] = {
        {L"Q:\\x", ERROR_PATH_NOT_FOUND},
        {L"\\\\nobody\\share\\x", ERROR_PATH_NOT_FOUND},
        {L"C:\\file.txt:stream", ERROR_INVALID_NAME},
        {L"C:\\a*b", ERROR_INVALID_NAME},
        // Escapes that only the encoding may make: dots, separators, NUL
        // and characters that need no escape.
        {std::wstring(L"C:\\") + wchar_t(0xF02E) + wchar_t(0xF02E) + L"\\etc", ERROR_INVALID_NAME},
        {std::wstring(L"C:\\x\\") + wchar_t(0xF02E), ERROR_INVALID_NAME},
        {std::wstring(L"C:\\a") + wchar_t(0xF02F) + L"b", ERROR_INVALID_NAME},
        {std::wstring(L"C:\\a") + wchar_t(0xF000) + L"b", ERROR_INVALID_NAME},
        {std::wstring(L"C:\\") + wchar_t(0xF041), ERROR_INVALID_NAME},
    };
    for (const auto& entry : cases) {
        std::string posix;
        EXPECT_FALSE(ToPosixPath(entry.windows, posix));
        EXPECT_EQ(GetLastError(), entry.error);
    }
}

TEST(DriveMap, KeepsEveryComponentOnlyWhereTheTranslationClimbsNowhere)
{
    TestRoot root;
    for (const std::string& name : kHostileNames)
        EXPECT_FALSE(KeepsEveryComponent(FromUtf8(name))) << name;
    // Only whole "." and ".." components count as climbing: "..a" and ".x" are ordinary names and
    // must pass.
    for (const wchar_t* kept : {L"C:\\src\\a.txt", L"C:/src/a.txt", L"\\\\?\\C:\\src\\..a", L"Z:\\tmp\\.x", L"C:"})
        EXPECT_TRUE(KeepsEveryComponent(kept)) << std::string(kept, kept + std::wcslen(kept));
}

TEST(DriveMap, LinuxPathsComeBackInWindowsForm)
{
    TestRoot root;
    // The test root also lies below /, which Z: stands for, so the more specific C: has to win for
    // paths inside it.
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
    // "\xff\xfe" is no valid UTF-8, and "\xef\x80\x81" is U+F001, which is also the escape of byte
    // 1. Passed through unescaped, it would come back as that byte.
    const std::string names[] = {"plain.txt", "a:b", "back\\slash", "what?*", "\xff\xfe raw", "caf\xc3\xa9",
                                 "\xef\x80\x81 private", "tab\there"};
    for (const std::string& name : names) {
        const std::wstring windows = LinuxNameToWindows(name);
        // Checks that nothing Windows forbids in a name gets through, control characters such as
        // the tab included.
        for (wchar_t c : windows)
            EXPECT_TRUE(c >= 0x20 && c != L':' && c != L'\\' && c != L'*' && c != L'?') << name;
        std::string back;
        ASSERT_TRUE(WindowsNameToLinux(windows, back));
        EXPECT_EQ(back, name);
    }
    EXPECT_EQ(LinuxNameToWindows("caf\xc3\xa9"), L"caf\u00e9");
}

// Random names thick with private-use escapes, both ways: every Windows name
// that decodes encodes back to itself and never decodes to a name that could
// leave its folder; every Linux name survives the round trip.
TEST(NameEncoding, RandomPrivateUseNamesDecodeOnlyToTheirOwnInverse)
{
    // A fixed seed keeps the sequence the same from run to run, so a failure can be repeated.
    std::mt19937 random(17);
    const auto pick = [&](int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(random); };
    // 0xF0FF + 1 is the first character past the escapes, a private-use character that must be
    // treated as an ordinary one.
    const wchar_t plain[] = {L'.', L'/', L'a', L'\u00e9', L' ', wchar_t(0x1F600), wchar_t(0xF0FF + 1)};
    for (int round = 0; round < 20000; ++round) {
        std::wstring windows;
        // About two in three characters are escapes, drawn from all 256 values, so that both valid
        // and forbidden ones turn up side by side.
        for (int length = 1 + pick(6); length > 0; --length)
            windows += pick(3) != 0 ? wchar_t(0xF000 + pick(256)) : plain[pick(std::size(plain))];
        std::string linux;
        // A refusal is a fine outcome here; the promises below bind only names that decode.
        if (!WindowsNameToLinux(windows, linux))
            continue;
        // If a second spelling decoded to the same Linux name, encoding would return the other
        // spelling and this would fail.
        EXPECT_EQ(LinuxNameToWindows(linux), windows);
        EXPECT_TRUE(linux != "." && linux != ".." && linux.find('/') == std::string::npos &&
                    linux.find('\0') == std::string::npos);
    }
    // Bytes of the escapes' own UTF-8 (EF 80 80 to EF 83 BF) and broken UTF-8.
    const char bytes[] = {'\xef', '\x80', '\x83', '\xbf', '\xc3', '.', 'a', ':', '\x01', '\xff'};
    // The byte list has no slash and no NUL, so each string built here is a possible Linux name
    // except the two skipped below.
    for (int round = 0; round < 20000; ++round) {
        std::string linux;
        for (int length = 1 + pick(8); length > 0; --length)
            linux += bytes[pick(std::size(bytes))];
        if (linux == "." || linux == "..")
            continue;
        std::string back;
        ASSERT_TRUE(WindowsNameToLinux(LinuxNameToWindows(linux), back)) << linux;
        EXPECT_EQ(back, linux);
    }
}

} // namespace
