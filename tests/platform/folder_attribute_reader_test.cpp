// FolderAttributeReader against GetFileAttributesExW: one reader goes
// through paths of several folders, odd forms and failures, and each answer
// (attributes, size, times, or the error) must be the ordinary call's.
#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "tests/support/test_root.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(FolderAttributeReader, AnswersAsTheOrdinaryCall)
{
    // The files differ in what their answers should show: a name with a leading dot, an empty
    // file, a file without write permission, and sizes of 0, 1, 2, 3 and 5 bytes.
    TestRoot root;
    root.WriteFile("a/one.txt", "12345");
    root.WriteFile("a/.hidden", "");
    root.WriteFile("a/sub/two.txt", "xy");
    root.WriteFile("b/three.txt", "abc");
    root.WriteFile("top.txt", "t");
    // The two links test both places a link can stand in a path: C:\b\to-sub ends in one, while
    // C:\a\to-b\three.txt passes through one to reach its folder.
    ASSERT_EQ(symlink((root.Path() + "/a/sub").c_str(), root.Posix("b/to-sub").c_str()), 0);
    ASSERT_EQ(symlink((root.Path() + "/b").c_str(), root.Posix("a/to-b").c_str()), 0);
    ASSERT_EQ(chmod(root.Posix("b/three.txt").c_str(), 0444), 0);

    // Folders change and come back; failures sit between successes.
    const wchar_t* const paths[] = {
        L"C:\\a\\one.txt",       L"C:\\a\\.hidden",         L"C:\\a\\missing.txt", L"C:\\a\\sub",
        L"C:\\a\\sub\\two.txt",  L"C:\\b\\three.txt",       L"C:\\b\\to-sub",      L"C:\\a\\one.txt",
        L"C:\\a\\to-b\\three.txt", L"C:\\a\\sub\\..\\one.txt", L"C:\\a\\.",          L"C:\\a\\..",
        L"C:\\a\\",              L"C:\\top.txt",            L"C:\\nofolder\\x.txt", L"C:\\a\\one.txt\\x",
        L"C:/a/one.txt",         L"\\\\?\\C:\\a\\one.txt",  L"Q:\\a\\one.txt",     L"C:\\a\\bad|name",
        L"one.txt",              L"\\\\nosrv\\share\\x",
    };
    FolderAttributeReader reader;
    for (const wchar_t* path : paths) {
        SCOPED_TRACE(testing::Message() << std::filesystem::path(path).string());
        WIN32_FILE_ATTRIBUTE_DATA expected{};
        WIN32_FILE_ATTRIBUTE_DATA actual{};
        // Clearing the last error before each of the two calls keeps a code left by the other
        // call, or by the path before, from passing for this call's own.
        SetLastError(0);
        const BOOL expectedFound = GetFileAttributesExW(path, 0, &expected);
        const DWORD expectedError = GetLastError();
        SetLastError(0);
        // A mismatch ends the test here, because the fields below cannot be compared when only one
        // side found the path.
        ASSERT_EQ(reader.Read(path, actual), expectedFound);
        if (!expectedFound) {
            EXPECT_EQ(GetLastError(), expectedError);
            continue;
        }
        EXPECT_EQ(actual.dwFileAttributes, expected.dwFileAttributes);
        EXPECT_EQ(actual.nFileSizeLow, expected.nFileSizeLow);
        EXPECT_EQ(actual.nFileSizeHigh, expected.nFileSizeHigh);
        EXPECT_EQ(actual.ftLastWriteTime.dwLowDateTime, expected.ftLastWriteTime.dwLowDateTime);
        EXPECT_EQ(actual.ftLastWriteTime.dwHighDateTime, expected.ftLastWriteTime.dwHighDateTime);
        EXPECT_EQ(actual.ftCreationTime.dwLowDateTime, expected.ftCreationTime.dwLowDateTime);
    }
}

// A folder left and named again is opened again: by then the name may
// stand for another folder.
TEST(FolderAttributeReader, RereadsAFolderOpenedAgain)
{
    TestRoot root;
    root.WriteFile("a/one.txt", "1");
    root.WriteFile("b/one.txt", "22");
    FolderAttributeReader reader;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(reader.Read(L"C:\\a\\one.txt", data));
    EXPECT_EQ(data.nFileSizeLow, 1u);
    // This read makes the reader leave folder a. Without it the later read of a would not be a
    // return to a folder left before.
    ASSERT_TRUE(reader.Read(L"C:\\b\\one.txt", data));
    // The old folder has to move away first, since a rename onto a folder that is not empty fails.
    ASSERT_EQ(rename(root.Posix("a").c_str(), root.Posix("old").c_str()), 0);
    ASSERT_EQ(rename(root.Posix("b").c_str(), root.Posix("a").c_str()), 0);
    ASSERT_TRUE(reader.Read(L"C:\\a\\one.txt", data));
    // The file is one byte long in the first folder and two in the second, so the size tells which
    // folder answered.
    EXPECT_EQ(data.nFileSizeLow, 2u);
}

} // namespace
