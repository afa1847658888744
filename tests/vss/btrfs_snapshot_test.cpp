// Snapshots of a real btrfs file system, made in an image file on a loop
// device inside the test machine. Skipped where this process may not make
// or mount one.
#include "tests/support/btrfs_volume.h"
#include "tests/support/programs.h"
#include "tests/vss/vss_fixture.h"

#include "vss/providers/snapshot_sweep.h"
#include "vss/session/vss_backup.h"

#include <csignal>
#include <unistd.h>

namespace {

// Takes snapshots of a mounted btrfs volume through a backup session and checks that they hold the
// old bytes, refuse writing and go away again. The base SetUp has to run first, because both the
// image and the mount folder lie below its root. One test ends its session in the normal way; the
// other kills the process that holds the snapshot and leaves the removal to the sweep. Both count
// what is left by listing the volume itself.
class BtrfsSnapshotTest : public VssTest {
protected:
    void SetUp() override
    {
        VssTest::SetUp();
        volumeFolder = root.Posix("mnt/btrfs");
        std::filesystem::create_directories(volumeFolder);
        // A skip here keeps the test body from running, but TearDown still runs, so Unmount is
        // also called after a failed mount.
        if (!volume.Mount(root.Posix("btrfs.img"), volumeFolder))
            GTEST_SKIP() << BtrfsVolume::kSkipReason;
    }

    void TearDown() override
    {
        // The reverse of SetUp: the volume leaves its folder before the base class takes down what
        // lies around it.
        volume.Unmount();
        VssTest::TearDown();
    }

    std::vector<std::string> VolumeSnapshots() const { return ListSnapshotNames(volumeFolder, SnapshotNamePrefix()); }

    // The same folder as volumeFolder, in the Windows form the session expects.
    static inline const wxString kVolume = wxS("C:\\mnt\\btrfs\\");
    std::string volumeFolder;
    BtrfsVolume volume;
};

TEST_F(BtrfsSnapshotTest, SnapshotKeepsTheVolumeAsItWas)
{
    root.WriteFile("mnt/btrfs/home/ann/a.txt", "old bytes");
    {
        VssBackup session;
        ASSERT_TRUE(session.InitializeForBackup());
        ASSERT_TRUE(session.StartSnapshotSet(false));
        ASSERT_TRUE(session.AddToSnapshotSet(kVolume)) << log.text;
        ASSERT_TRUE(session.DoSnapshotSet()) << log.text;
        // The new text differs in length as well as content, so a read that reached the live file
        // would show.
        root.WriteFile("mnt/btrfs/home/ann/a.txt", "new bytes, longer");

        const wxString snapshotPath = session.GetSnapshotPath(kVolume, wxS("\\home\\ann\\a.txt"));
        EXPECT_TRUE(snapshotPath.StartsWith(wxS("C:\\mnt\\btrfs\\System Volume Information\\vantor-snapshot-")))
            << snapshotPath;
        EXPECT_EQ(ReadSnapshotFile(session, kVolume, wxS("\\home\\ann\\a.txt")), "old bytes");
        // Read-only: nothing can change the snapshot.
        EXPECT_EQ(CreateFileW(snapshotPath.wc_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(VolumeSnapshots().size(), 1u);
        EXPECT_TRUE(session.BackupComplete(true));
    }
    // Checked after the scope, when BackupComplete and the session's destructor have both run.
    EXPECT_TRUE(VolumeSnapshots().empty());
    EXPECT_EQ(root.ReadFile("mnt/btrfs/home/ann/a.txt"), "new bytes, longer");
}

TEST_F(BtrfsSnapshotTest, SnapshotOfAKilledProcessGoesAtTheNextStart)
{
    root.WriteFile("mnt/btrfs/a.txt", "data");
    int errorPipe = -1;
    // A process of its own, because SIGKILL runs no destructors and so leaves the snapshot behind.
    const pid_t holder = StartProgram("snapshot_holder", {kVolume.utf8_string()}, &errorPipe);
    ASSERT_GT(holder, 0);
    std::string said;
    char byte = 0;
    // Reads byte by byte until the line is complete. A holder that dies early closes the pipe,
    // which ends the loop instead of blocking it.
    while (said.find("ready\n") == std::string::npos && read(errorPipe, &byte, 1) == 1)
        said += byte;
    kill(holder, SIGKILL);
    const ProgramResult result = WaitProgram(holder, errorPipe);
    ASSERT_NE(said.find("ready"), std::string::npos) << said << result.errorOutput;
    ASSERT_EQ(VolumeSnapshots().size(), 1u);

    // The service's start: every snapshot of its own goes, the files stay.
    DeleteLeftoverSnapshots({kVolume});
    EXPECT_TRUE(VolumeSnapshots().empty());
    EXPECT_EQ(root.ReadFile("mnt/btrfs/a.txt"), "data");
}

} // namespace
