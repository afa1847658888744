/*
 * Checks when OpenTrustedFile hands out a descriptor and when it refuses, by giving the file's
 * folder, or one further up, different modes and owners. The caller chooses through
 * TrustedFolderWriters whether the group may write the file's own folder. A refusal is
 * ERROR_ACCESS_DENIED and an absent file ERROR_FILE_NOT_FOUND, so the two can be told apart. A
 * descriptor that is returned belongs to the caller, and the tests close it.
 */
#include "platform/base/last_error.h"
#include "platform/security/trusted_file.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder rule is what tells a module's folder from a key file's: the
// owner's group may write the latter, nobody but the owner the former.
TEST(TrustedFile, TheFolderRuleDecidesWhoElseMayWriteTheFolder)
{
    // Only 0775 separates the two rules: the group may write, which Owner refuses and
    // OwnerAndGroup accepts. 0757 and 0777 let others write and fail under both.
    const struct {
        mode_t folderMode;
        bool trustedWhenOwnerOnly;
        bool trustedWhenGroupToo;
    } cases[] = {
        {0755, true, true},
        {0775, false, true},
        {0757, false, false},
        {0777, false, false},
    };
    for (const auto& entry : cases) {
        TestRoot root;
        root.WriteFile("folder/file", "x");
        // The modes are set outright, because those of newly made files and folders depend on the
        // umask.
        ASSERT_EQ(chmod(root.Posix("folder/file").c_str(), 0644), 0);
        ASSERT_EQ(chmod(root.Posix("folder").c_str(), entry.folderMode), 0);
        const std::pair<TrustedFolderWriters, bool> rules[] = {
            {TrustedFolderWriters::Owner, entry.trustedWhenOwnerOnly},
            {TrustedFolderWriters::OwnerAndGroup, entry.trustedWhenGroupToo},
        };
        for (const auto& [writers, trusted] : rules) {
            SCOPED_TRACE(::testing::Message() << "folder " << std::oct << entry.folderMode << ", rule " << int(writers));
            std::string canonicalPath;
            const int descriptor = OpenTrustedFile(root.Posix("folder/file"), writers, canonicalPath);
            EXPECT_EQ(descriptor >= 0, trusted);
            if (descriptor >= 0)
                close(descriptor);
            else
                EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
    }
}

// Whoever may rename a folder above the file's own may put another folder,
// and another file, in its place. The group its owner chose is trusted with
// it, as with a key file's folder (the administrators' Config folder).
TEST(TrustedFile, EveryFolderAboveDecidesToo)
{
    const uid_t stranger = 4242;
    // In a sticky folder only the owner of an entry, the folder's owner or root may rename it, so
    // 01777 is accepted when the test's user owns the folder. If a stranger owns it, the stranger
    // may still rename what it holds, and the sticky bit does not help.
    const struct {
        const char* name;
        mode_t aboveMode;
        uid_t aboveOwner; // 0: the test's own user
        bool trusted;
    } cases[] = {
        {"closed to others", 0755, 0, true},
        {"writable by its group", 02775, 0, true},
        {"writable by others", 0757, 0, false},
        {"writable by everyone", 0777, 0, false},
        {"writable by everyone, sticky", 01777, 0, true},
        {"another user's", 0755, stranger, false},
        {"another user's, sticky", 01777, stranger, false},
    };
    for (const auto& entry : cases) {
        // Only root may give a folder to another user, so the two rows with a stranger are passed
        // over for anyone else.
        if (entry.aboveOwner != 0 && geteuid() != 0)
            continue;
        SCOPED_TRACE(entry.name);
        TestRoot root;
        root.WriteFile("above/mid/folder/file", "x");
        ASSERT_EQ(chmod(root.Posix("above/mid/folder/file").c_str(), 0644), 0);
        // The folders between are closed to others, so that above alone decides the outcome.
        for (const char* folder : {"above/mid/folder", "above/mid"}) {
            ASSERT_EQ(chmod(root.Posix(folder).c_str(), 0755), 0);
        }
        ASSERT_EQ(chmod(root.Posix("above").c_str(), entry.aboveMode), 0);
        if (entry.aboveOwner != 0) {
            ASSERT_EQ(chown(root.Posix("above").c_str(), entry.aboveOwner, 0), 0);
        }
        // The rule chosen for the file's own folder changes nothing further up: a group-writable
        // above is accepted even under Owner.
        for (const TrustedFolderWriters writers : {TrustedFolderWriters::Owner, TrustedFolderWriters::OwnerAndGroup}) {
            std::string canonicalPath;
            const int descriptor = OpenTrustedFile(root.Posix("above/mid/folder/file"), writers, canonicalPath);
            EXPECT_EQ(descriptor >= 0, entry.trusted) << "rule " << int(writers);
            if (descriptor >= 0)
                close(descriptor);
            else
                EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
    }
}

TEST(TrustedFile, AMissingFileIsNotFound)
{
    TestRoot root;
    std::string canonicalPath;
    // The second path lacks its folder as well as the file, and still gives the same error.
    for (const char* missing : {"nothing", "nothing/below"}) {
        EXPECT_EQ(OpenTrustedFile(root.Posix(missing), TrustedFolderWriters::OwnerAndGroup, canonicalPath), -1);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << missing;
    }
}

} // namespace
