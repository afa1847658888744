/*
 * Checks how path names are made absolute and how long paths are looked up, with C: standing for
 * the test root. The first test moves the process into C:\work, resolves a table of names and then
 * tries the buffer rules; the second needs a file on disk, because a long path is given only for
 * something that exists.
 */
#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/files/path_names.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

TEST(PathNames, FullPathsResolveAgainstTheCurrentDirectory)
{
    TestRoot root;
    std::filesystem::create_directories(root.Posix("work/sub"));
    // The current directory is the process's: give it back however the test ends.
    struct RestoreDirectory {
        // Saved here, before the directory changes below. Being declared after the root, this
        // object is destroyed first, so the process has left the root's folders before the root
        // goes.
        std::filesystem::path path = std::filesystem::current_path();
        ~RestoreDirectory() { std::filesystem::current_path(path); }
    } restore;
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\work"));
    const struct {
        const wchar_t* name;
        const wchar_t* full;
    } cases[] = {
        {L"a.txt", L"C:\\work\\a.txt"},
        {L"sub\\..\\b", L"C:\\work\\b"},
        {L"\\top\\x", L"C:\\top\\x"},
        {L"C:rel", L"C:\\work\\rel"},
        {L"D:rel", L"D:\\rel"},
        {L"D:\\data\\", L"D:\\data\\"},
        {L"D:\\", L"D:\\"},
        {L"c:/a//b/./c", L"c:\\a\\b\\c"},
        {L"C:\\..\\..\\x", L"C:\\x"},
        {L"\\\\srv\\share\\d\\..\\..\\f", L"\\\\srv\\share\\f"},
        {L"\\\\?\\C:\\keep\\..\\as\\is", L"\\\\?\\C:\\keep\\..\\as\\is"},
    };
    for (const auto& entry : cases) {
        wchar_t buffer[MAX_PATH];
        wchar_t* filePart = nullptr;
        const DWORD length = GetFullPathNameW(entry.name, MAX_PATH, buffer, &filePart);
        EXPECT_EQ(std::wstring(buffer, length), entry.full) << Narrow(entry.name);
        const std::wstring full = entry.full;
        if (full.back() == L'\\') {
            EXPECT_EQ(filePart, nullptr) << Narrow(entry.name);
        } else {
            ASSERT_NE(filePart, nullptr) << Narrow(entry.name);
            // For C:\work\a.txt the last backslash is at index 7, so the file part must be the
            // text from index 8, a.txt.
            EXPECT_EQ(std::wstring(filePart), full.substr(full.rfind(L'\\') + 1)) << Narrow(entry.name);
        }
    }
    wchar_t small[4];
    // When the buffer is too small the result is the size needed with the terminator, here 13 + 1
    // = 14; on success the terminator is not counted.
    EXPECT_EQ(GetFullPathNameW(L"a.txt", 4, small, nullptr), std::wstring(L"C:\\work\\a.txt").size() + 1);
    EXPECT_EQ(GetFullPathNameW(L"", MAX_PATH, small, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST(PathNames, LongPathIsThePathOfAnExistingFile)
{
    TestRoot root;
    root.WriteFile("Program Files/app.exe", "");
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetLongPathNameW(L"c:\\Program Files\\app.exe", buffer, MAX_PATH);
    EXPECT_EQ(std::wstring(buffer, length), L"c:\\Program Files\\app.exe");
    // Asking with no buffer gives the needed size, 24 + 1 = 25.
    EXPECT_EQ(GetLongPathNameW(L"c:\\Program Files\\app.exe", nullptr, 0), length + 1);
    // No short names here: a short form names nothing.
    EXPECT_EQ(GetLongPathNameW(L"c:\\progra~1\\app.exe", buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

} // namespace
