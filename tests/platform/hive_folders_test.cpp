// Hive files as registry folders, and the operations left to the next
// start: delayed moves and hive replacements.
#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/registry/hive_folders.h"
#include "platform/registry/reg_key.h"
#include "platform/system/pending_operations.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

class HiveFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wxRegKey(L"HKLM\\SYSTEM\\Live").Create());
        ASSERT_TRUE(wxRegKey(L"HKLM\\SYSTEM").SetValue(L"Which", L"live"));
        // The hive file: a copy of a key's tree.
        wxRegKey source(L"HKLM\\Source\\Select");
        ASSERT_TRUE(source.Create());
        ASSERT_TRUE(source.SetValue(L"Current", 2L));
        ASSERT_TRUE(wxRegKey(L"HKLM\\Source").SetValue(L"Which", L"restored"));
        std::filesystem::create_directories(root.Posix("hives"));
        ASSERT_EQ(CopyHiveFolder(L"C:\\var\\lib\\windows\\registry\\machine\\kSOURCE", L"C:\\hives\\SYSTEM"),
                  ERROR_SUCCESS);
    }

    static wxString Text(const wxString& key, const wxString& name)
    {
        wxString value;
        return wxRegKey(key).QueryValue(name, value) ? value : wxString(wxS("(none)"));
    }

    TestRoot root;
};

TEST_F(HiveFolders, ALoadedHiveIsWrittenBackWhenUnloaded)
{
    struct stat info;
    ASSERT_EQ(stat(root.Posix("hives/SYSTEM").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(LoadHiveFolder(wxRegKey::HKLM, L"SYSTEM_test", L"C:\\hives\\SYSTEM"), ERROR_SUCCESS);
    EXPECT_EQ(LoadHiveFolder(wxRegKey::HKLM, L"SYSTEM_test", L"C:\\hives\\SYSTEM"), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Text(L"HKLM\\SYSTEM_test", L"Which"), "restored");
    ASSERT_TRUE(wxRegKey(L"HKLM\\SYSTEM_test").SetValue(L"Which", L"merged"));
    ASSERT_TRUE(wxRegKey(L"HKLM\\SYSTEM_test\\Added").Create());
    ASSERT_TRUE(wxRegKey(L"HKLM\\SYSTEM_test\\Select").DeleteSelf());
    EXPECT_EQ(RegFlushKey(wxRegKey::HKLM), ERROR_SUCCESS);

    // Only a loaded hive unloads: a key of the live registry is refused.
    EXPECT_EQ(UnloadHiveFolder(wxRegKey::HKLM, L"SYSTEM"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Text(L"HKLM\\SYSTEM", L"Which"), "live");
    ASSERT_EQ(UnloadHiveFolder(wxRegKey::HKLM, L"SYSTEM_test"), ERROR_SUCCESS);
    EXPECT_FALSE(wxRegKey(L"HKLM\\SYSTEM_test").Exists());

    // The file took the changes: loaded again, it shows them.
    ASSERT_EQ(LoadHiveFolder(wxRegKey::HKLM, L"SYSTEM_again", L"C:\\hives\\SYSTEM"), ERROR_SUCCESS);
    EXPECT_EQ(Text(L"HKLM\\SYSTEM_again", L"Which"), "merged");
    EXPECT_TRUE(wxRegKey(L"HKLM\\SYSTEM_again\\Added").Exists());
    EXPECT_FALSE(wxRegKey(L"HKLM\\SYSTEM_again\\Select").Exists());
    // A hive whose file is gone (an earlier run's leftover) just goes.
    std::filesystem::remove_all(root.Posix("hives/SYSTEM"));
    EXPECT_EQ(UnloadHiveFolder(wxRegKey::HKLM, L"SYSTEM_again"), ERROR_SUCCESS);
    EXPECT_FALSE(wxRegKey(L"HKLM\\SYSTEM_again").Exists());

    root.WriteFile("hives/file", "a Windows hive");
    EXPECT_EQ(LoadHiveFolder(wxRegKey::HKLM, L"X", L"C:\\hives\\file"), ERROR_BADDB);
    EXPECT_EQ(LoadHiveFolder(wxRegKey::HKLM, L"X", L"C:\\hives\\missing"), ERROR_FILE_NOT_FOUND);
}

TEST_F(HiveFolders, ReplacementsAndMovesWaitForTheNextStart)
{
    root.WriteFile("data/live.txt", "old");
    root.WriteFile("data/new.txt", "new");
    ASSERT_TRUE(SchedulePendingMove(L"C:\\data\\new.txt", L"C:\\data\\live.txt"));
    ASSERT_EQ(RegReplaceKeyW(wxRegKey::HKLM, L"SYSTEM", L"C:\\hives\\SYSTEM", L"C:\\hives\\SYSTEM.old"),
              ERROR_SUCCESS);
    EXPECT_EQ(RegReplaceKeyW(wxRegKey::HKLM, L"Missing", L"C:\\hives\\SYSTEM", L"C:\\hives\\x"),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(root.ReadFile("data/live.txt"), "old");
    EXPECT_EQ(Text(L"HKLM\\SYSTEM", L"Which"), "live");

    // The list is root's alone; one that others could read or write is
    // not carried out.
    const std::string list = root.Posix("var/lib/windows/PendingOperations");
    struct stat info;
    ASSERT_EQ(stat(list.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(chmod(list.c_str(), 0644), 0);
    EXPECT_FALSE(RunPendingOperations());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(root.ReadFile("data/live.txt"), "old");
    ASSERT_EQ(chmod(list.c_str(), 0600), 0);

    ASSERT_TRUE(RunPendingOperations()) << GetLastError();
    EXPECT_EQ(root.ReadFile("data/live.txt"), "new");
    EXPECT_EQ(Text(L"HKLM\\SYSTEM", L"Which"), "restored");
    EXPECT_EQ(wxRegKey(L"HKLM\\SYSTEM\\Select").Exists(), true);
    EXPECT_FALSE(wxRegKey(L"HKLM\\SYSTEM\\Live").Exists());
    // The new hive was taken; the old one was kept under its new name.
    EXPECT_FALSE(std::filesystem::exists(root.Posix("hives/SYSTEM")));
    ASSERT_EQ(LoadHiveFolder(wxRegKey::HKLM, L"OLD", L"C:\\hives\\SYSTEM.old"), ERROR_SUCCESS);
    EXPECT_EQ(Text(L"HKLM\\OLD", L"Which"), "live");
    EXPECT_TRUE(wxRegKey(L"HKLM\\OLD\\Live").Exists());
    // Done once: the list is gone.
    EXPECT_FALSE(std::filesystem::exists(list));
    EXPECT_TRUE(RunPendingOperations());
}

} // namespace
