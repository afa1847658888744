/*
 * Checks that junction data can be written to a folder and read back, using a test root whose
 * directory appears as C:\. MountPointData builds the raw bytes, SetReparsePointData turns a
 * folder into a link, and LinkText reads that link with POSIX calls, so the result is also seen
 * from outside the functions under test. The second test passes one unsuitable input at a time and
 * expects a particular last error for each.
 */
#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/resources/utf16_text.h"
#include "platform/volumes/reparse_points.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low 16 bits, low byte first. Higher bits are dropped, which is why a 32-bit tag has
// to be stored as two halves.
void Put16(Bytes& data, size_t offset, size_t value)
{
    data[offset] = std::uint8_t(value);
    data[offset + 1] = std::uint8_t(value >> 8);
}

// Mount-point data as the layout gives it, with a way to spoil one field.
Bytes MountPointData(const std::wstring& substitute, const std::wstring& print, std::uint32_t tag = 0xA0000003)
{
    Bytes names;
    AppendUtf16(names, substitute);
    const size_t substituteLength = names.size();
    names.insert(names.end(), {0, 0});
    Bytes printBytes;
    AppendUtf16(printBytes, print);
    names.insert(names.end(), printBytes.begin(), printBytes.end());
    names.insert(names.end(), {0, 0});
    Bytes data(16);
    Put16(data, 0, tag & 0xFFFF);
    Put16(data, 2, tag >> 16);
    data.insert(data.end(), names.begin(), names.end());
    Put16(data, 4, data.size() - 8);
    Put16(data, 10, substituteLength);
    Put16(data, 12, substituteLength + 2);
    Put16(data, 14, printBytes.size());
    return data;
}

std::string LinkText(const std::string& path)
{
    // readlink adds no terminating zero, so the string is built from the returned length. A
    // missing path or one that is no link gives an empty string.
    char text[4096];
    const ssize_t length = readlink(path.c_str(), text, sizeof text);
    return length < 0 ? std::string() : std::string(text, size_t(length));
}

TEST(ReparsePoints, AnEmptyFolderBecomesALinkAndReadsBackTheSame)
{
    TestRoot root;
    std::filesystem::create_directories(root.Posix("j"));
    std::filesystem::create_directories(root.Posix("target"));
    const Bytes data = MountPointData(L"\\??\\C:\\target", L"C:\\target");
    ASSERT_TRUE(SetReparsePointData(L"C:\\j", data.data(), DWORD(data.size())));
    EXPECT_EQ(LinkText(root.Posix("j")), root.Posix("target"));

    Bytes read(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD size = 0;
    ASSERT_TRUE(GetReparsePointData(L"C:\\j", read.data(), DWORD(read.size()), &size));
    // Without the cut to the reported size, the unused tail of the buffer would make the
    // comparison fail.
    read.resize(size);
    EXPECT_EQ(read, data);

    // Set again: the link now points elsewhere, without vanishing meanwhile.
    const Bytes other = MountPointData(L"\\??\\C:\\elsewhere", L"C:\\elsewhere");
    ASSERT_TRUE(SetReparsePointData(L"C:\\j", other.data(), DWORD(other.size())));
    EXPECT_EQ(LinkText(root.Posix("j")), root.Posix("elsewhere"));
}

TEST(ReparsePoints, RefusesWhatIsNoJunction)
{
    TestRoot root;
    std::filesystem::create_directories(root.Posix("empty"));
    root.WriteFile("full/file", "x");
    root.WriteFile("file", "x");
    const Bytes good = MountPointData(L"\\??\\C:\\t", L"C:\\t");
    Bytes badLength = good;
    // The field counts only what follows the first 8 bytes, 36 of 44 here, so 44 claims too much.
    Put16(badLength, 4, good.size());
    Bytes nameOutside = good;
    // A substitute name of 44 bytes can't fit into the 28 bytes of names.
    Put16(nameOutside, 10, good.size());
    const struct {
        const char* what;
        const wchar_t* folder;
        Bytes data;
        DWORD error;
    } cases[] = {
        {"symbolic-link data", L"C:\\empty", MountPointData(L"\\??\\C:\\t", L"C:\\t", 0xA000000C), ERROR_NOT_SUPPORTED},
        {"no \\??\\ path", L"C:\\empty", MountPointData(L"C:\\t", L"C:\\t"), ERROR_INVALID_REPARSE_DATA},
        {"wrong data length", L"C:\\empty", badLength, ERROR_INVALID_REPARSE_DATA},
        {"name past the end", L"C:\\empty", nameOutside, ERROR_INVALID_REPARSE_DATA},
        {"folder with contents", L"C:\\full", good, ERROR_DIR_NOT_EMPTY},
        {"a file", L"C:\\file", good, ERROR_DIRECTORY},
        {"missing folder", L"C:\\missing", good, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& entry : cases) {
        EXPECT_FALSE(SetReparsePointData(entry.folder, entry.data.data(), DWORD(entry.data.size()))) << entry.what;
        EXPECT_EQ(GetLastError(), entry.error) << entry.what;
    }
    // is_directory follows links and nothing exists at C:\t, so a folder wrongly turned into a
    // link would fail here.
    EXPECT_TRUE(std::filesystem::is_directory(root.Posix("full")));
    EXPECT_TRUE(std::filesystem::is_directory(root.Posix("empty")));

    Bytes read(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD size = 0;
    EXPECT_FALSE(GetReparsePointData(L"C:\\empty", read.data(), DWORD(read.size()), &size));
    EXPECT_EQ(GetLastError(), ERROR_NOT_A_REPARSE_POINT);
    ASSERT_EQ(symlink(root.Posix("file").c_str(), root.Posix("to-file").c_str()), 0);
    ASSERT_TRUE(GetReparsePointData(L"C:\\to-file", read.data(), DWORD(read.size()), &size));
    // The tag is stored low byte first. The top byte is cast before the shift because 0xA0 << 24
    // doesn't fit a signed int.
    EXPECT_EQ(read[0] | read[1] << 8 | read[2] << 16 | std::uint32_t(read[3]) << 24, IO_REPARSE_TAG_SYMLINK);
    EXPECT_FALSE(GetReparsePointData(L"C:\\to-file", read.data(), 20, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

} // namespace
