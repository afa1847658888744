// The main road end to end: a tree of a few hundred files is backed up by
// the running service to the reference server, backed up with nothing
// changed (nothing is sent), changed, backed up again,
// and both versions are restored by the service's restore agent from
// servers that lost three shares of every record; changes the daemon saw
// only in part (through another name, as a write of the whole file) or not
// at all (while it was down) are backed up as they should be.
#include "service/prepare/encoded_version.h"
#include "tests/system/backup_service_fixture.h"

#include <algorithm>
#include <csignal>
#include <iterator>
#include <set>
#include <sys/time.h>
#include <unistd.h>

namespace {

class BackupRestoreTest : public BackupServiceTest {
protected:
    std::string Data(const std::string& name) const { return root.Posix("data/" + name); }

    // Writes the file with a modification time of its own.
    void Write(const std::string& name, const std::string& contents, std::int64_t mtime) const
    {
        root.WriteFile("data/" + name, contents);
        SetTime(name, mtime);
    }
    void SetTime(const std::string& name, std::int64_t mtime) const
    {
        const timeval times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
        ASSERT_EQ(lutimes(Data(name).c_str(), times), 0) << name;
    }

    // Bytes that differ from block to block, so that a patch is told from
    // a full copy.
    static std::string Pattern(size_t size, unsigned seed)
    {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + seed * 7 + (i >> 12) * 17) & 0xFF);
        return bytes;
    }

    // The backup's view of the tree: the link itself is not followed, and
    // the hard link's two names are two files.
    Tree Expected() const
    {
        Tree tree = ReadTree(root.Posix("data"));
        tree.erase("link");
        return tree;
    }

    void ExpectHashesAgree()
    {
        const auto [clientHash, serverHash] = ManifestHashes();
        EXPECT_EQ(clientHash.size(), 40u);
        EXPECT_EQ(clientHash, serverHash);
    }
};

TEST_F(BackupRestoreTest, ATreeIsBackedUpChangedBackedUpAgainAndBothVersionsRestoreByteExact)
{
    const std::int64_t base = 1700000000;
    std::int64_t mtime = base;
    for (int folder = 0; folder < 6; ++folder)
        for (int file = 0; file < 50; ++file)
            Write("tree/d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt",
                  Pattern(size_t(folder * 97 + file * 13), unsigned(file)), ++mtime);
    for (const auto& [name, size] : std::vector<std::pair<std::string, size_t>>{
             {"empty", 0}, {"one", 1}, {"b4095", 4095}, {"b4096", 4096}, {"b4097", 4097},
             {"large.bin", 3 * 1024 * 1024 + 123}, {"cut.bin", 3 * 4096 + 10}, {"grow.log", 5000},
             {"gone.txt", 700}, {"old name.txt", 900}, {"with | bar.txt", 33}, {"Ünïcødé ☃.txt", 44},
             {".hidden", 55}, {"odd #%&'()[]{};,=+~.txt", 66}})
        Write(name, Pattern(size, unsigned(size)), ++mtime);
    ASSERT_EQ(link(Data("b4097").c_str(), Data("hard link").c_str()), 0);
    ASSERT_EQ(symlink("one", Data("link").c_str()), 0);
    const Tree first = Expected();
    ASSERT_GT(first.size(), 300u);

    StartAll();
    std::vector<int> codes;
    ASSERT_EQ(Backup(&codes), 0);
    // The stages in order, preparation and sending between the totals and
    // the end.
    const std::set<int> stages = {0, 5, 3, 4, 8, 9, 10, 19, 1};
    std::vector<int> seen;
    std::copy_if(codes.begin(), codes.end(), std::back_inserter(seen), [&](int code) { return stages.count(code); });
    EXPECT_EQ(seen, (std::vector<int>{0, 5, 3, 4, 8, 9, 10, 19, 1}));
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(std::vector<int>(codes.end() - 2, codes.end()), (std::vector<int>{34, 1}));
    EXPECT_NE(std::find(codes.begin(), codes.end(), int(PipeMessageCode::SendSessionEnd)), codes.end());
    EXPECT_EQ(LastHistoryRow().first, 0);
    EXPECT_GE(LastHistoryRow().second, std::int64_t(first.size()));
    ExpectHashesAgree();
    const std::int64_t firstTime = NewestBackupTime();

    // A restarted service still trusts the server: its Config folder now
    // belongs to the administrators' group.
    client.reset();
    EXPECT_EQ(StopService(), 0);
    StartService();
    client = Connect();
    ASSERT_TRUE(client);

    // Nothing changed: the run goes from the totals to its end, sending
    // nothing (not even the service's own files), and the servers hold no
    // new version.
    codes.clear();
    ASSERT_EQ(Backup(&codes), 0);
    const auto listed = std::find(codes.begin(), codes.end(), int(PipeMessageCode::BackupListingFiles));
    ASSERT_NE(listed, codes.end());
    EXPECT_EQ(std::vector<int>(listed + 1, codes.end()), (std::vector<int>{10, 19, 34, 1}));
    EXPECT_EQ(NewestBackupTime(), firstTime);

    // Edit in the middle, append, truncate across a block boundary, delete
    // and rename.
    {
        std::fstream large(Data("large.bin"), std::ios::in | std::ios::out | std::ios::binary);
        large.seekp(1024 * 1024 + 100);
        large << "changed in the middle";
    }
    SetTime("large.bin", ++mtime);
    std::ofstream(Data("grow.log"), std::ios::app | std::ios::binary) << Pattern(9000, 3);
    SetTime("grow.log", ++mtime);
    ASSERT_EQ(truncate(Data("cut.bin").c_str(), 4096 + 5), 0);
    SetTime("cut.bin", ++mtime);
    ASSERT_EQ(unlink(Data("gone.txt").c_str()), 0);
    ASSERT_EQ(rename(Data("old name.txt").c_str(), Data("tree/new name.txt").c_str()), 0);
    const Tree second = Expected();

    ASSERT_EQ(Backup(), 0);
    EXPECT_EQ(LastHistoryRow().first, 0);
    ExpectHashesAgree();
    ASSERT_GT(NewestBackupTime(), firstTime);

    server->Write("data.json", R"({"dropped_shares": [0, 5, 11]})");
    EXPECT_EQ(Restore(firstTime, "first"), 0);
    EXPECT_EQ(Restore(0, "second"), 0);
    EXPECT_EQ(TreeDifferences(ReadTree(root.Posix("first")), first), "");
    EXPECT_EQ(TreeDifferences(ReadTree(root.Posix("second")), second), "");
}

// The daemon records a change under the name it was made through; the
// file's other name must not keep its old bytes on the servers.
TEST_F(BackupRestoreTest, AFileChangedThroughOneOfItsHardLinksIsBackedUpUnderBothNames)
{
    Write("d1/original.bin", Pattern(20000, 1), 1700000000);
    std::filesystem::create_directories(Data("d2"));
    ASSERT_EQ(link(Data("d1/original.bin").c_str(), Data("d2/second name.bin").c_str()), 0);
    StartAll();
    ASSERT_EQ(Backup(), 0);
    {
        std::fstream second(Data("d2/second name.bin"), std::ios::in | std::ios::out | std::ios::binary);
        second.seekp(5000);
        second << "thirty-one bytes through a link";
    }
    ASSERT_EQ(Backup(), 0);
    ASSERT_EQ(Restore(0, "restored"), 0);
    ExpectSameTree("data", "restored");
    EXPECT_EQ(root.ReadFile("restored/d1/original.bin").substr(5000, 31), "thirty-one bytes through a link");
}

// A file edited in place while the daemon was down, its size changed by
// less than the cipher's padding and its time put back as cp -p or touch -r
// leave it, matches its last version by time and size: the restarted
// daemon's gap makes the service compare its content, and the next run
// sends it.
TEST_F(BackupRestoreTest, AnEditPutBackWhileTheDaemonWasDownIsBackedUpAfterItsRestart)
{
    const std::string before = Pattern(20000, 2);
    Write("put back.bin", before, 1700000000);
    StartAll();
    ASSERT_EQ(Backup(), 0);

    // Killed: no clean stop is logged, so its restart leaves a gap.
    ASSERT_EQ(kill(daemon, SIGKILL), 0);
    WaitProgram(daemon, daemonErrors);
    daemon = -1;
    std::string after = before;
    after.replace(7000, 6, "edited");
    after += "abc";
    ASSERT_EQ(StoredFileSize(std::int64_t(after.size()), true), StoredFileSize(std::int64_t(before.size()), true));
    Write("put back.bin", after, 1700000000);
    ASSERT_NO_FATAL_FAILURE(StartFilterDaemon());

    ASSERT_EQ(Backup(), 0);
    const std::vector<ServerVersion> versions = ServerVersions()["C:\\data\\put back.bin"];
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[1].size, StoredFileSize(std::int64_t(after.size()), true));
    ASSERT_EQ(Restore(0, "restored"), 0);
    EXPECT_EQ(root.ReadFile("restored/put back.bin"), after);
}

// The daemon journals a change as a write of the whole file; with a
// signature on record, eight bytes changed in a big file go as a patch of
// the one signature block they are in. The file ends at a block's end,
// where the cipher's padding reaches into a further block.
TEST_F(BackupRestoreTest, EightBytesChangedInABigFileAreSentAsAPatchOfOneBlock)
{
    // Big enough for the delta rule to keep a signature, of 4 MiB blocks.
    const size_t size = 20 * 1024 * 1024;
    const std::int64_t signatureBlock = 4 * 1024 * 1024;
    std::string contents = Pattern(size, 3);
    Write("big.bin", contents, 1700000000);
    StartAll();
    ASSERT_EQ(Backup(), 0);

    contents.replace(size / 2 + 1000, 8, "8 bytes!");
    {
        std::fstream file(Data("big.bin"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(std::streamoff(size / 2 + 1000));
        file << "8 bytes!";
    }
    const BackupOutcome outcome = RunBackup(*client);
    ASSERT_TRUE(outcome.ended);
    ASSERT_EQ(outcome.result, 0);
    const std::vector<ServerVersion> versions = ServerVersions()["C:\\data\\big.bin"];
    ASSERT_EQ(versions.size(), 2u);
    // The block's bytes and a few for each of its 4096-byte pieces.
    EXPECT_GE(versions[1].patchSize, signatureBlock);
    EXPECT_LT(versions[1].patchSize, signatureBlock + 64 * 1024) << "a patch of more than one block";
    // Its shares (twelve ninths) and the run's small records; the whole
    // file would be five times as much.
    EXPECT_LT(outcome.sent, 2 * signatureBlock) << outcome.sent << " bytes sent";
    ASSERT_EQ(Restore(0, "restored"), 0);
    EXPECT_EQ(root.ReadFile("restored/big.bin"), contents);
}

} // namespace
