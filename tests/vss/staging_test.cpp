// Staging folders: the checks before a restore reads one, the restored
// configuration, and the clean-up of old ones.
#include "tests/vss/restore_fixture.h"

#include "stores/restores/vss_restore_db.h"
#include "vss/restore/vss_restore_helper.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

class StagingTest : public RestoreTest {
protected:
    void StageLayout()
    {
        StageCompressed("VSS/BackupComponents.xml", "<backup-components/>");
        StageConfiguration({{1, {wxS("VSS\\x\\*"), wxS("C:\\data")}}, {2, {wxS("C:\\other")}}});
    }

    // The entry's own last-write time, days ago.
    void MakeOld(const std::string& path, int days) const
    {
        const timespec time{::time(nullptr) - days * 86400, 0};
        const timespec times[2] = {time, time};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
};

TEST_F(StagingTest, AStagingFolderNeedsTheServiceAsMakerAndTheLayout)
{
    StageLayout();
    MakeFolder("elsewhere/" + GetProductPrefixText().ToStdString() + "restore_1", 0700);
    const wxString other = wxS("C:\\elsewhere\\") + GetProductPrefixText() + wxS("restore_1");
    {
        VssRestoreHelper helper;
        ASSERT_TRUE(helper.SetStagingDirectory(staging)) << log.text;
        EXPECT_EQ(helper.GetBackupTime(), 12345);
    }
    StageFile("backuptime", " 777\r\n");
    {
        VssRestoreHelper helper;
        ASSERT_TRUE(helper.SetStagingDirectory(staging));
        EXPECT_EQ(helper.GetBackupTime(), 777);
    }
    std::filesystem::remove(Staged("backuptime"));
    {
        VssRestoreHelper helper;
        ASSERT_TRUE(helper.SetStagingDirectory(staging));
        EXPECT_EQ(helper.GetBackupTime(), 0);
    }
    ASSERT_EQ(chmod(Staged("").c_str(), 0755), 0);
    EXPECT_FALSE(VssRestoreHelper().SetStagingDirectory(staging));
    ASSERT_EQ(chmod(Staged("").c_str(), 0700), 0);
    EXPECT_FALSE(VssRestoreHelper().SetStagingDirectory(other));
    EXPECT_NE(log.text.find("Staging directory is not one the service made: " + staging.ToStdString()),
              std::string::npos);
    EXPECT_NE(log.text.find("Staging directory is not one the service made: " + other.ToStdString()),
              std::string::npos);
    std::filesystem::remove(Staged("simple.map"));
    EXPECT_FALSE(VssRestoreHelper().SetStagingDirectory(staging));
    EXPECT_NE(log.text.find("Staging directory does not contain VSS metadata: " + staging.ToStdString()),
              std::string::npos);
}

TEST_F(StagingTest, TheRestoredConfigurationIsInflatedOnce)
{
    StageLayout();
    std::set<wxString> folders;
    {
        VssRestoreHelper helper;
        ASSERT_TRUE(helper.SetStagingDirectory(staging));
        ASSERT_TRUE(helper.GetBackupSetFolders(1, folders)) << log.text;
    }
    EXPECT_EQ(folders, (std::set<wxString>{wxS("VSS\\x\\*"), wxS("C:\\data")}));
    // The inflated copy serves the next helper; conf.dat is not read again.
    StageFile("conf.dat", "not compressed at all");
    VssRestoreHelper helper;
    ASSERT_TRUE(helper.SetStagingDirectory(staging));
    folders.clear();
    ASSERT_TRUE(helper.GetBackupSetFolders(2, folders)) << log.text;
    EXPECT_EQ(folders, std::set<wxString>{wxS("C:\\other")});
}

TEST_F(StagingTest, FoldersOlderThanFiveDaysGoWithTheirRequests)
{
    wxString kept;
    wxString old;
    ASSERT_TRUE(CreateStagingDirectory(1, kept));
    ASSERT_TRUE(CreateStagingDirectory(1, old));
    std::string keptPath;
    std::string oldPath;
    ASSERT_TRUE(ToPosixPath(kept.ToStdWstring(), keptPath));
    ASSERT_TRUE(ToPosixPath(old.ToStdWstring(), oldPath));
    std::filesystem::create_directories(oldPath + "/C/data");
    std::ofstream(oldPath + "/C/data/file") << "x";
    MakeOld(keptPath, 4);
    MakeOld(oldPath, 6);
    // A link with a staging folder's name, old itself and to an old folder.
    MakeFolder("outside", 0700);
    MakeOld(root.Posix("outside"), 9);
    const std::string link = Staged("") + "/../" + GetProductPrefixText().ToStdString() + "restore_99";
    std::filesystem::create_directory_symlink(root.Posix("outside"), link);
    MakeOld(link, 9);
    VssRestoreDb requests;
    const std::int64_t keptRequest = requests.RequestVssRestore(kept, {1}, false);
    const std::int64_t oldRequest = requests.RequestVssRestore(old, {1}, false);

    DeleteRestoreStagingDirs();

    EXPECT_TRUE(std::filesystem::exists(keptPath));
    EXPECT_FALSE(std::filesystem::exists(oldPath));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::exists(root.Posix("outside")));
    std::int64_t start = 0, end = 0;
    std::int32_t result = 0;
    std::vector<VssSetResult> sets;
    EXPECT_TRUE(requests.GetSetRestoreStatus(keptRequest, start, end, result, sets));
    EXPECT_FALSE(requests.GetSetRestoreStatus(oldRequest, start, end, result, sets));
}

} // namespace
