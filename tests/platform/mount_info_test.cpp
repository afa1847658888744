/*
 * Checks how mount table text becomes entries and how file system types are classed and presented
 * in Windows terms. The parser test feeds one text with good and bad lines and looks at the
 * entries that remain; the other test runs each type through the classifiers and the name and flag
 * lookups.
 */
#include "platform/volumes/file_system_kinds.h"
#include "platform/volumes/mount_info.h"

#include <gtest/gtest.h>

namespace {

TEST(MountInfo, ParsesEachWellFormedLine)
{
    // Seven lines go in and four come out: the plain sentence, the line whose mount point does not
    // start with a slash, and the line with nothing after its separator are dropped without
    // stopping the parse.
    const std::string text =
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
        "30 27 0:27 / /dev/pts rw,relatime shared:5 master:1 - devpts devpts rw,mode=600\n"
        "41 28 8:1 /srv/with\\040blank /mnt/my\\040disk\\134x rw - xfs /dev/sd\\040a rw\n"
        "not a mount line\n"
        "42 28 0:40 / relative rw - nfs4 srv:/e rw\n"
        "43 28 8:2 / /mnt/short rw -\n"
        "44 28 0:41 / /mnt/last rw - tmpfs tmpfs rw";
    const std::vector<MountEntry> entries = ParseMountInfo(text);
    ASSERT_EQ(entries.size(), 4u);

    EXPECT_EQ(entries[0].id, 28);
    EXPECT_EQ(entries[0].parentId, 1);
    EXPECT_EQ(entries[0].major, 254u);
    EXPECT_EQ(entries[0].minor, 0u);
    EXPECT_EQ(entries[0].root, "/");
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[0].fileSystem, "ext4");
    EXPECT_EQ(entries[0].source, "/dev/vda");

    // Optional fields before the separator are passed over.
    EXPECT_EQ(entries[1].mountPoint, "/dev/pts");
    EXPECT_EQ(entries[1].fileSystem, "devpts");

    // Blanks and backslashes arrive as octal escapes, \040 and \134, and must be decoded in root,
    // mount point and source alike.
    EXPECT_EQ(entries[2].root, "/srv/with blank");
    EXPECT_EQ(entries[2].mountPoint, "/mnt/my disk\\x");
    EXPECT_EQ(entries[2].source, "/dev/sd a");

    // The last line needs no line break.
    EXPECT_EQ(entries[3].mountPoint, "/mnt/last");
}

TEST(FileSystemKinds, NameTypeAndFlagsFollowTheFileSystem)
{
    // The first four types report NTFS, the others their own type in capitals. tmpfs counts as
    // memory but devtmpfs as pseudo, so matching on a part of the name would fail here.
    const struct {
        const char* type;
        bool pseudo, network, memory, image;
        const wchar_t* name;
    } cases[] = {
        {"ext4", false, false, false, false, L"NTFS"},
        {"xfs", false, false, false, false, L"NTFS"},
        {"btrfs", false, false, false, false, L"NTFS"},
        {"overlay", false, false, false, false, L"NTFS"},
        {"vfat", false, false, false, false, L"VFAT"},
        {"nfs4", false, true, false, false, L"NFS4"},
        {"fuse.sshfs", false, true, false, false, L"FUSE.SSHFS"},
        {"cifs", false, true, false, false, L"CIFS"},
        {"tmpfs", false, false, true, false, L"TMPFS"},
        {"squashfs", false, false, false, true, L"SQUASHFS"},
        {"proc", true, false, false, false, L"PROC"},
        {"cgroup2", true, false, false, false, L"CGROUP2"},
        {"devtmpfs", true, false, false, false, L"DEVTMPFS"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.type);
        EXPECT_EQ(IsPseudoFileSystem(entry.type), entry.pseudo);
        EXPECT_EQ(IsNetworkFileSystem(entry.type), entry.network);
        EXPECT_EQ(IsMemoryFileSystem(entry.type), entry.memory);
        EXPECT_EQ(IsImageFileSystem(entry.type), entry.image);
        EXPECT_EQ(WindowsFileSystemName(entry.type), entry.name);
    }
    EXPECT_TRUE(WindowsFileSystemFlags("ext4") & FILE_SUPPORTS_REPARSE_POINTS);
    EXPECT_FALSE(WindowsFileSystemFlags("vfat") & FILE_SUPPORTS_REPARSE_POINTS);
}

} // namespace
