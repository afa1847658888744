// The installer helper's deletion of the installation folder: scheduled by
// the helper, carried out by the service host at its next start.
#include "tests/support/installer_helper.h"
#include "tests/support/wait_until.h"
#include "tests/system/service_fixture.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

using Paths = std::vector<std::string>;

class InstallerHelperReboot : public ServiceTest {
protected:
    // The deletions of the next start's list, in order.
    Paths Scheduled() const
    {
        const std::string list = root.ReadFile("var/lib/windows/PendingOperations");
        Paths paths;
        for (size_t at = 0; at < list.size();) {
            const size_t end = list.find('\0', at + 1);
            EXPECT_EQ(list[at], 'D');
            paths.push_back(list.substr(at + 1, end - at - 1));
            at = end + 1;
        }
        return paths;
    }
};

TEST_F(InstallerHelperReboot, TheFolderGoesAtTheNextStartWhenItsSubFoldersAreEmpty)
{
    const std::string folder = "C:\\Program Files\\vantor";
    root.WriteFile("Program Files/vantor/a.txt", "a");
    root.WriteFile("Program Files/vantor/b.dll", "b");
    root.WriteFile("Program Files/vantor/full/kept.txt", "c");
    root.WriteFile("keep/target.txt", "t");
    std::filesystem::create_directories(root.Posix("Program Files/vantor/empty"));
    std::filesystem::create_symlink(root.Posix("keep"), root.Posix("Program Files/vantor/link"));

    // Paths that do not fit add nothing.
    const std::string longFolder = "C:\\" + std::string(257, 'x');
    EXPECT_EQ(CallInstallerHelper("DeleteDirOnReboot", longFolder.c_str()), 0);
    const std::string longName(250, 'y');
    root.WriteFile("Program Files/long/" + longName, "");
    EXPECT_EQ(CallInstallerHelper("DeleteDirOnReboot", "C:\\Program Files\\long"), 0);
    EXPECT_FALSE(std::filesystem::exists(root.Posix("var/lib/windows/PendingOperations")));

    ASSERT_EQ(CallInstallerHelper("DeleteDirOnReboot", folder.c_str()), 1);
    Paths scheduled = Scheduled();
    ASSERT_FALSE(scheduled.empty());
    EXPECT_EQ(scheduled.back(), folder);
    scheduled.pop_back();
    std::sort(scheduled.begin(), scheduled.end());
    EXPECT_EQ(scheduled, (Paths{folder + "/a.txt", folder + "/b.dll", folder + "/empty", folder + "/full",
                                folder + "/link"}));

    StartService();
    for (int waited = 0; waited < 6000 && std::filesystem::exists(root.Posix("var/lib/windows/PendingOperations"));
         ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(StopService(), 0);
    EXPECT_FALSE(std::filesystem::exists(root.Posix("var/lib/windows/PendingOperations")));
    for (const char* gone : {"a.txt", "b.dll", "empty", "link"})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root.Posix(std::string("Program Files/vantor/") + gone))))
            << gone;
    EXPECT_EQ(root.ReadFile("keep/target.txt"), "t");
    EXPECT_EQ(root.ReadFile("Program Files/vantor/full/kept.txt"), "c");
}

// Between the helper's call and the next start, whoever may write there
// replaces the installation folder, or one above it, with a link to a
// folder of root's holding files of the same names: the service refuses
// those deletions, logs them, and root's files stay.
TEST_F(InstallerHelperReboot, AFolderSwappedForALinkIsNotFollowed)
{
    root.WriteFile("Program Files/one/a.txt", "a");
    root.WriteFile("Apps/two/b.txt", "b");
    ASSERT_EQ(CallInstallerHelper("DeleteDirOnReboot", "C:\\Program Files\\one"), 1);
    ASSERT_EQ(CallInstallerHelper("DeleteDirOnReboot", "C:\\Apps\\two"), 1);

    root.WriteFile("root-only/folder/a.txt", "root's");
    root.WriteFile("root-only/above/two/b.txt", "root's");
    ASSERT_EQ(chmod(root.Posix("root-only").c_str(), 0700), 0);
    std::filesystem::rename(root.Posix("Program Files/one"), root.Posix("Program Files/one.away"));
    std::filesystem::create_symlink(root.Posix("root-only/folder"), root.Posix("Program Files/one"));
    std::filesystem::rename(root.Posix("Apps"), root.Posix("Apps.away"));
    std::filesystem::create_symlink(root.Posix("root-only/above"), root.Posix("Apps"));

    StartService();
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(root.Posix("var/lib/windows/PendingOperations")); }));
    EXPECT_EQ(StopService(), 0);
    EXPECT_EQ(root.ReadFile("root-only/folder/a.txt"), "root's");
    EXPECT_EQ(root.ReadFile("root-only/above/two/b.txt"), "root's");
    EXPECT_EQ(LogCount("Unable to carry out the operation 'D' on 'C:\\Program Files\\one/a.txt'"), 1u);
    EXPECT_EQ(LogCount("Unable to carry out the operation 'D' on 'C:\\Apps\\two/b.txt'"), 1u);
}

} // namespace
