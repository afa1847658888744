/*
 * Tests how numbered config, data and Windows files are turned into full paths. Without a settings
 * key the folders lie in the working directory, which EnterFolder moves below the test root; with
 * one, its DataPath and ConfigPath values decide.
 */
#include "platform/files/files.h"
#include "tests/runtime/machine_fixture.h"

#include <unistd.h>

namespace {

class DataFilesTest : public MachineTest {
protected:
    void TearDown() override
    {
        // Empty unless EnterFolder ran. The process leaves the test folder before the base class
        // cleans up.
        if (!previousDirectory.empty()) {
            EXPECT_EQ(chdir(previousDirectory.c_str()), 0);
        }
        MachineTest::TearDown();
    }

    void EnterFolder(const std::string& below)
    {
        char current[4096];
        previousDirectory = getcwd(current, sizeof current);
        // Writing a file creates the folder that chdir needs.
        root.WriteFile(below + "/.keep", "");
        ASSERT_EQ(chdir(root.Posix(below).c_str()), 0);
    }

    std::string previousDirectory;
};

TEST_F(DataFilesTest, WithoutSettingsKeyFoldersLieBesideTheWorkingDirectory)
{
    EnterFolder("Program Files/X");
    EXPECT_EQ(GetConfigFilePath(3), L"C:\\Program Files\\X\\Config");
    EXPECT_EQ(GetConfigFilePath(0), L"C:\\Program Files\\X\\Config\\conf.dat");
    EXPECT_EQ(GetDataFilePath(1), L"C:\\Program Files\\X\\Data\\vantor.log");
}

TEST_F(DataFilesTest, WorkingDirectoryAtTheDriveRootGetsNoDoubledBackslash)
{
    EnterFolder("");
    EXPECT_EQ(GetDataFilePath(7), L"C:\\Data");
}

TEST_F(DataFilesTest, RegistryValuesAreUsedAsTheyStand)
{
    wxRegKey key(GetSettingsRegistryPath());
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.SetValue(L"DataPath", L"D:\\Data\\"));
    ASSERT_TRUE(key.SetValue(L"ConfigPath", L"C:\\cfg"));
    // The paths are computed while this table is filled, so the values must be set before it. A
    // trailing backslash in DataPath is kept and another is added before a file name, while number
    // 7 gives the value alone. Numbers that stand for no file give an empty path.
    const struct {
        wxString path;
        const wchar_t* expected;
    } cases[] = {
        {GetDataFilePath(0), L"D:\\Data\\\\state.dat"},
        {GetDataFilePath(7), L"D:\\Data\\"},
        {GetDataFilePath(8), L"D:\\Data\\\\manifest.dat"},
        {GetDataFilePath(10), L""},
        {GetConfigFilePath(1), L"C:\\cfg\\vantorkey.dat"},
        {GetConfigFilePath(4), L""},
        {GetWindowsFilePath(0), L"C:\\var\\lib\\windows\\vantor.flt"},
        {GetWindowsFilePath(1), L"C:\\var\\lib\\windows\\vantor.blk"},
        {GetWindowsFilePath(2), L"C:\\var\\lib\\windows"},
        {GetWindowsFilePath(3), L""},
        {GetForcedRegistryPath(), L"HKLM\\Software\\vantor\\forced"},
        {GetUserSettingsRegistryPath(), L"HKCU\\Software\\vantor"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(entry.path, entry.expected);
}

TEST_F(DataFilesTest, SettingsKeyWithoutValueNeverPlacesFilesAtTheDriveRoot)
{
    wxRegKey key(GetSettingsRegistryPath());
    ASSERT_TRUE(key.Create());
    // A missing value gives an empty path. Joining it with the file name would give \conf.dat, at
    // the root of the drive.
    EXPECT_EQ(GetConfigFilePath(0), L"");
    EXPECT_EQ(GetDataFilePath(0), L"");
    // Looked up again once the installer has written the value.
    ASSERT_TRUE(key.SetValue(L"ConfigPath", L"C:\\cfg"));
    EXPECT_EQ(GetConfigFilePath(0), L"C:\\cfg\\conf.dat");
}

} // namespace
