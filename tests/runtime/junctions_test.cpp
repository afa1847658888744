/*
 * Tests that junctions, kept on disk as symbolic links, read back with the target and the byte
 * layout of a Windows mount point. The fixture maps drive D: to a folder inside the test root, so
 * each link can be checked both as a POSIX path and as a drive path. Refusals are checked by their
 * error code and by what becomes of the caller's target.
 */
#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/resources/utf16_text.h"
#include "platform/volumes/reparse_points.h"
#include "runtime/system/junctions.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

// Reads two bytes, low one first: 03 A0 gives 0xA003.
unsigned U16(const std::vector<std::uint8_t>& data, size_t offset)
{
    return data[offset] | data[offset + 1] << 8;
}

std::string LinkText(const std::string& path)
{
    char text[4096];
    const ssize_t length = readlink(path.c_str(), text, sizeof text);
    // readlink adds no terminating null, so the length it returns bounds the text. A failure gives
    // an empty string.
    return length < 0 ? std::string() : std::string(text, size_t(length));
}

class JunctionsTest : public testing::Test {
protected:
    JunctionsTest()
    {
        std::filesystem::create_directories(root.Posix("d/data"));
        // The map has to be written before ReloadDriveMap reads it.
        root.WriteFile("etc/drivemap", "D: " + root.Posix("d") + "\n");
        ReloadDriveMap();
    }

    TestRoot root;
};

TEST_F(JunctionsTest, TargetTextAndByteLayout)
{
    const struct {
        const wchar_t* junction;
        const wchar_t* target;
        std::wstring substitute;
        std::wstring print;
        std::string link;
    } cases[] = {
        {L"C:\\j1", L"D:\\data\\", L"\\??\\D:\\data", L"D:\\data", "d/data"},
        {L"C:\\j2", L"D:\\", L"\\??\\D:\\", L"D:\\", "d"},
        {L"C:\\j3", L"D:\\data\\..\\data", L"\\??\\D:\\data", L"D:\\data", "d/data"},
    };
    // The cases show that a trailing backslash is dropped except at a drive root, and that ".." is
    // resolved before the target is stored.
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.print.begin(), entry.print.end()));
        ASSERT_TRUE(CreateJunction(entry.junction, entry.target));
        // Skips "C:\" and takes the two characters after it, such as j1.
        EXPECT_EQ(LinkText(root.Posix(std::string(entry.junction + 3, entry.junction + 5))), root.Posix(entry.link));

        std::vector<std::uint8_t> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
        DWORD size = 0;
        ASSERT_TRUE(GetReparsePointData(entry.junction, data.data(), DWORD(data.size()), &size));
        // The 20 bytes are an 8-byte header, four 2-byte name fields and two 2-byte terminators.
        // For j1 the names have 11 and 7 characters, so the size is 18 * 2 + 20 = 56 and the
        // length field holds 48.
        EXPECT_EQ(size, (entry.substitute.size() + entry.print.size()) * 2 + 20);
        EXPECT_EQ(U16(data, 0) | U16(data, 2) << 16, IO_REPARSE_TAG_MOUNT_POINT);
        EXPECT_EQ(U16(data, 4), size - 8);
        EXPECT_EQ(U16(data, 6), 0u);
        EXPECT_EQ(U16(data, 8), 0u);
        EXPECT_EQ(U16(data, 10), entry.substitute.size() * 2);
        // The print name starts after the terminator of the substitute name, at 11 * 2 + 2 = 24
        // for j1. Neither length counts its terminator.
        EXPECT_EQ(U16(data, 12), entry.substitute.size() * 2 + 2);
        EXPECT_EQ(U16(data, 14), entry.print.size() * 2);
        EXPECT_EQ(DecodeUtf16(data.data() + 16, U16(data, 10)), entry.substitute);
        EXPECT_EQ(U16(data, 16 + U16(data, 10)), 0u);
        EXPECT_EQ(DecodeUtf16(data.data() + 16 + U16(data, 12), U16(data, 14)), entry.print);

        wxString target;
        ASSERT_TRUE(GetJunctionTarget(entry.junction, target));
        EXPECT_EQ(target, entry.print);
    }
}

TEST_F(JunctionsTest, AnExistingJunctionTakesTheNewTarget)
{
    ASSERT_TRUE(CreateJunction(L"C:\\j", L"D:\\data"));
    // The new target is never created here, so it need not exist.
    ASSERT_TRUE(CreateJunction(L"C:\\j", L"C:\\elsewhere"));
    wxString target;
    ASSERT_TRUE(GetJunctionTarget(L"C:\\j", target));
    EXPECT_EQ(target, L"C:\\elsewhere");
    // A link written by another program, relative to its folder.
    ASSERT_EQ(symlink("d/data", root.Posix("relative").c_str()), 0);
    ASSERT_TRUE(GetJunctionTarget(L"C:\\relative", target));
    // The folder could also be written C:\d\data, but the drive mapped closest to it gives the
    // name.
    EXPECT_EQ(target, L"D:\\data");
}

TEST_F(JunctionsTest, WhatIsNoJunctionIsRefused)
{
    root.WriteFile("full/file", "x");
    EXPECT_FALSE(CreateJunction(L"C:\\full", L"D:\\data"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_TRUE(std::filesystem::exists(root.Posix("full/file")));
    EXPECT_FALSE(CreateJunction(L"C:\\no\\parent", L"D:\\data"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    wxString target = L"stale";
    EXPECT_FALSE(GetJunctionTarget(L"C:\\full", target));
    EXPECT_EQ(GetLastError(), ERROR_NOT_A_REPARSE_POINT);
    // The target is emptied when the path is no reparse point, but left alone below, where a link
    // leads to a file.
    EXPECT_EQ(target, L"");
    ASSERT_EQ(symlink(root.Posix("full/file").c_str(), root.Posix("file-link").c_str()), 0);
    target = L"kept";
    EXPECT_FALSE(GetJunctionTarget(L"C:\\file-link", target));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(target, L"kept");
}

} // namespace
