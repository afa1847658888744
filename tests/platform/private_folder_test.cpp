/*
 * Checks which folders count as protected from other users and how a private folder is made or
 * taken over. MakeFolder sets up folders with an exact mode and owner, and the tests compare both
 * the answer and the last error. Cases that need a folder of another user run only as root, since
 * nobody else can give a folder away.
 */
#include "platform/base/last_error.h"
#include "platform/temp/private_folder.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t otherUser = 65534;

// A folder below the test root with the given mode, owned by owner.
void MakeFolder(const TestRoot& root, const std::string& below, mode_t mode, uid_t owner)
{
    const std::string path = root.Posix(below);
    ASSERT_TRUE(std::filesystem::create_directories(path));
    // Set apart from the creation, whose mode is cut by the umask; 0777 would otherwise often end
    // as 0755.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    // A group of -1 leaves the group as it is. Giving a folder to its present owner also works
    // without root.
    ASSERT_EQ(lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

TEST(PrivateFolder, AParentMustKeepOtherUsersFromItsEntries)
{
    TestRoot root;
    root.WriteFile("file", "x");
    // Writing by others is what matters: 0755 passes, 0775 and 0777 do not. 01777 passes because
    // the sticky bit keeps users from renaming or deleting each other's entries.
    const struct {
        const char* folder;
        mode_t mode;
        bool otherOwner;
        DWORD error; // ERROR_SUCCESS: protected
    } cases[] = {
        {"own", 0755, false, ERROR_SUCCESS},
        {"private", 0700, false, ERROR_SUCCESS},
        {"shared sticky", 01777, false, ERROR_SUCCESS},
        {"world writable", 0777, false, ERROR_ACCESS_DENIED},
        {"group writable", 0775, false, ERROR_ACCESS_DENIED},
        {"someone else's", 0755, true, ERROR_ACCESS_DENIED},
    };
    for (const auto& entry : cases) {
        if (entry.otherOwner && geteuid() != 0)
            continue; // only root can give a folder away
        MakeFolder(root, entry.folder, entry.mode, entry.otherOwner ? otherUser : geteuid());
        const std::wstring path = L"C:\\" + std::wstring(entry.folder, entry.folder + strlen(entry.folder));
        // Success rows expect the last error to stay clear, so the code left by an earlier row
        // must go.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(IsProtectedFolder(path), entry.error == ERROR_SUCCESS) << entry.folder;
        EXPECT_EQ(GetLastError(), entry.error) << entry.folder;
    }
    EXPECT_FALSE(IsProtectedFolder(L"C:\\missing"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(IsProtectedFolder(L"C:\\file"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST(PrivateFolder, IsMadeForTheOwnerAlone)
{
    TestRoot root;
    // With an empty umask the mode seen below is the one the call asked for; a umask of 077 would
    // make even 0777 look like 0700. It is put back before an assertion can leave the test.
    const mode_t previousMask = umask(0);
    const bool made = CreatePrivateFolder(L"C:\\work");
    umask(previousMask);
    ASSERT_TRUE(made) << GetLastError();
    struct stat info;
    ASSERT_EQ(lstat(root.Posix("work").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_TRUE(CreatePrivateFolder(L"C:\\work")) << "an existing private folder of ours is taken";
}

TEST(PrivateFolder, AnEntryPlantedBeforeIsRefused)
{
    TestRoot root;
    root.WriteFile("file", "x");
    MakeFolder(root, "open", 0755, geteuid());
    MakeFolder(root, "target", 0700, geteuid());
    ASSERT_EQ(symlink(root.Posix("target").c_str(), root.Posix("link").c_str()), 0);
    // The link leads to a 0700 folder of ours that would be accepted by itself, so its refusal
    // shows that the link is not followed. "open" is ours too, but its mode 0755 lets others in.
    const wchar_t* refused[] = {L"C:\\file", L"C:\\open", L"C:\\link"};
    for (const wchar_t* path : refused) {
        EXPECT_FALSE(CreatePrivateFolder(path));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    if (geteuid() == 0) {
        MakeFolder(root, "theirs", 0700, otherUser);
        EXPECT_FALSE(CreatePrivateFolder(L"C:\\theirs"));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // Only the last folder is made; a missing parent is an error.
    EXPECT_FALSE(CreatePrivateFolder(L"C:\\missing\\work"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

} // namespace
