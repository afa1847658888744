// Staging folders: the checks before a restore reads one, the restored
// configuration, and the clean-up of old ones.
#include "tests/vss/restore_fixture.h"

#include "platform/base/last_error.h"
#include "platform/temp/private_folder.h"
#include "stores/restores/vss_restore_db.h"
#include "vss/restore/vss_restore_helper.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Checks which staging folders a restore accepts, what it reads from them and when old ones are
// removed. StageLayout puts the backup documents and a configuration with two sets into the
// fixture's staging folder; VssRestoreHelper then has to accept that folder through
// SetStagingDirectory before backup time or set folders are asked for. The access test copies this
// layout into folders with other owners and modes, and the clean-up test ages folders with MakeOld
// before calling DeleteRestoreStagingDirs.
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
        // Call this after filling a folder, since adding an entry sets the folder's time back to
        // now.
        const timespec time{::time(nullptr) - days * 86400, 0};
        const timespec times[2] = {time, time};
        // AT_SYMLINK_NOFOLLOW stamps a link itself; without it the time would go to the link's
        // target.
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
};

TEST_F(StagingTest, AStagingFolderNeedsTheLayoutAndGivesItsBackupTime)
{
    StageLayout();
    {
        VssRestoreHelper helper;
        ASSERT_TRUE(helper.SetStagingDirectory(staging, 0)) << log.text;
        // The fixture created the folder with 12345; the backuptime file is what the helper reads
        // it from, as the next two blocks show.
        EXPECT_EQ(helper.GetBackupTime(), 12345);
    }
    // The blank before the number and the line end after it must not disturb the reading.
    StageFile("backuptime", " 777\r\n");
    {
        VssRestoreHelper helper;
        ASSERT_TRUE(helper.SetStagingDirectory(staging, 0));
        EXPECT_EQ(helper.GetBackupTime(), 777);
    }
    std::filesystem::remove(Staged("backuptime"));
    {
        VssRestoreHelper helper;
        ASSERT_TRUE(helper.SetStagingDirectory(staging, 0));
        // Without the file the folder is still accepted, with a backup time of 0. The missing
        // simple.map below, however, rejects it.
        EXPECT_EQ(helper.GetBackupTime(), 0);
    }
    std::filesystem::remove(Staged("simple.map"));
    EXPECT_FALSE(VssRestoreHelper().SetStagingDirectory(staging, 0));
    EXPECT_NE(log.text.find("Staging directory does not contain VSS metadata: " + staging.ToStdString()),
              std::string::npos);
}

// The service acts as root on what the folder holds: besides its own, it
// takes a folder that nobody but root and the requester can change, nor
// put another in its place.
TEST_F(StagingTest, AFolderOfTheRequesterIsTakenOnlyWhereNobodyElseCanChangeIt)
{
    constexpr uid_t requester = 65534;
    constexpr uid_t someoneElse = 65533;
    StageLayout();
    const auto folder = [&](const std::string& below, mode_t mode, uid_t owner) {
        const std::string path = root.Posix(below);
        std::filesystem::create_directories(path);
        // Giving a folder to another user needs root rights, so the test has to run as root.
        ASSERT_EQ(lchown(path.c_str(), owner, owner), 0);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    };
    // Each case's folder holds the layout; its parent folders are made first.
    const auto stagedIn = [&](const std::string& below, mode_t mode, uid_t owner) {
        // The copy creates the last folder of the path but not its parents. Owner and mode are
        // then set on that folder alone, not on what it holds.
        std::filesystem::copy(Staged(""), root.Posix(below), std::filesystem::copy_options::recursive);
        folder(below, mode, owner);
    };
    folder("root0755", 0755, 0);
    stagedIn("root0755/own", 0755, requester);
    folder("sticky", 01777, 0);
    // Anyone may write to the parent, but its sticky bit keeps others from renaming or deleting
    // this folder, so it is taken.
    stagedIn("sticky/own", 0700, requester);
    stagedIn("root0755/group", 0775, requester);
    stagedIn("root0755/others", 0757, requester);
    // Here the sticky bit is on the staging folder itself and does not help: others could still
    // add files to it.
    stagedIn("root0755/sticky", 01777, requester);
    stagedIn("root0755/theirs", 0755, someoneElse);
    std::filesystem::create_directory_symlink(root.Posix("root0755/own"), root.Posix("root0755/link"));
    std::filesystem::create_directory_symlink(root.Posix("root0755"), root.Posix("linked"));
    folder("someone", 0755, someoneElse);
    // The folder is the requester's own, but the owner of its parent could rename it and put
    // another in its place.
    stagedIn("someone/own", 0755, requester);
    folder("shared", 0775, 0);
    stagedIn("shared/own", 0755, requester);
    root.WriteFile("root0755/file", "");
    // Drops the leading C:\, which the loop puts in front of every case again.
    const wxString service = staging.Mid(3);
    const struct {
        wxString folder;
        const char* failedAt; // null: taken
        DWORD error;
    } cases[] = {
        {service, nullptr, ERROR_SUCCESS},
        {wxS("root0755\\own"), nullptr, ERROR_SUCCESS},
        {wxS("sticky\\own"), nullptr, ERROR_SUCCESS},
        {wxS("root0755\\group"), "root0755\\group", ERROR_ACCESS_DENIED},
        {wxS("root0755\\others"), "root0755\\others", ERROR_ACCESS_DENIED},
        {wxS("root0755\\sticky"), "root0755\\sticky", ERROR_ACCESS_DENIED},
        {wxS("root0755\\theirs"), "root0755\\theirs", ERROR_ACCESS_DENIED},
        {wxS("root0755\\link"), "root0755\\link", ERROR_CANT_RESOLVE_FILENAME},
        {wxS("linked\\own"), "linked", ERROR_CANT_RESOLVE_FILENAME},
        {wxS("someone\\own"), "someone", ERROR_ACCESS_DENIED},
        {wxS("shared\\own"), "shared", ERROR_ACCESS_DENIED},
        {wxS("root0755\\file"), "root0755\\file", ERROR_DIRECTORY},
        {wxS("root0755\\missing\\own"), "root0755\\missing", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& test : cases) {
        const wxString directory = wxS("C:\\") + test.folder;
        std::wstring failedAt;
        // Cleared so that an accepted folder is checked against a fresh value, not the error of
        // the case before.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(IsSafeFolderPath(directory.ToStdWstring(), requester, failedAt), test.failedAt == nullptr)
            << directory;
        EXPECT_EQ(GetLastError(), test.error) << directory;
        if (test.failedAt) {
            // The path reported is the first part that fails from the root down: for linked\own it
            // is the link, for missing\own the missing parent.
            EXPECT_EQ(failedAt, L"C:\\" + wxString(test.failedAt).ToStdWstring()) << directory;
        }
        // The helper has to agree with the bare check. It also wants the layout, which is why the
        // cases hold a full copy.
        EXPECT_EQ(VssRestoreHelper().SetStagingDirectory(directory, requester), test.failedAt == nullptr)
            << directory << log.text;
    }
    EXPECT_NE(log.text.find("Staging directory is not safe to restore from: C:\\someone\\own (at C:\\someone) "
                            "(error 5:"),
              std::string::npos)
        << log.text;
}

TEST_F(StagingTest, TheRestoredConfigurationIsInflatedOnce)
{
    StageLayout();
    std::set<wxString> folders;
    {
        VssRestoreHelper helper;
        ASSERT_TRUE(helper.SetStagingDirectory(staging, 0));
        ASSERT_TRUE(helper.GetBackupSetFolders(1, folders)) << log.text;
    }
    EXPECT_EQ(folders, (std::set<wxString>{wxS("VSS\\x\\*"), wxS("C:\\data")}));
    // The inflated copy serves the next helper; conf.dat is not read again.
    StageFile("conf.dat", "not compressed at all");
    VssRestoreHelper helper;
    ASSERT_TRUE(helper.SetStagingDirectory(staging, 0));
    folders.clear();
    // Set 2 was not asked for before, so finding it shows that the kept copy holds the whole
    // configuration, not just the set first read.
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
    // Four and six days lie on either side of the five-day limit.
    MakeOld(keptPath, 4);
    MakeOld(oldPath, 6);
    // A link with a staging folder's name, old itself and to an old folder.
    MakeFolder("outside", 0700);
    MakeOld(root.Posix("outside"), 9);
    // The path climbs out of the staging folder, so the link lies beside it under a name the
    // clean-up looks for.
    const std::string link = Staged("") + "/../" + GetProductPrefixText().ToStdString() + "restore_99";
    std::filesystem::create_directory_symlink(root.Posix("outside"), link);
    // With link and target both nine days old, age cannot be what spares them; being a link has to
    // be.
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
    // A request is found as long as its folder stays; the one for the removed folder must be gone
    // from the database.
    EXPECT_TRUE(requests.GetSetRestoreStatus(keptRequest, start, end, result, sets));
    EXPECT_FALSE(requests.GetSetRestoreStatus(oldRequest, start, end, result, sets));
}

} // namespace
