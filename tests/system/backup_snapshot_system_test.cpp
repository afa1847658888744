// A backup set of a writer's component whose files live on a real btrfs
// volume (an image on a loop device inside the test machine): the run
// takes its own snapshot between events 82 and 83, reads the component's
// files from it, lists them for the configuration utility, and leaves no
// snapshot behind. Skipped where this process may not make or mount a
// btrfs file system.
#include "service/prepare/encoded_version.h"
#include "stores/scan/scan_cache.h"
#include "tests/support/btrfs_volume.h"
#include "tests/system/backup_service_fixture.h"
#include "tests/system/backup_start.h"

#include <algorithm>

namespace {

const char kWriter[] = "<writer-metadata id=\"6d1f0e2a-3b4c-4d5e-8f60-718293a4b5c6\" name=\"Ledger writer\">"
                       "  <component name=\"ledger\" selectable=\"1\">"
                       "    <file path=\"C:\\mnt\\btrfs\\ledger\" pattern=\"*\"/></component>"
                       "</writer-metadata>";
const wchar_t kLedgerSet[] = L"0b7e52c4-1a2d-4e3f-9051-62738495a6b7";

class BackupSnapshotTest : public BackupServiceTest {
protected:
    void SetUp() override
    {
        BackupServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        volumeFolder = root.Posix("mnt/btrfs");
        std::filesystem::create_directories(volumeFolder);
        if (!volume.Mount(root.Posix("btrfs.img"), volumeFolder))
            GTEST_SKIP() << BtrfsVolume::kSkipReason;
        root.WriteFile("etc/vantor/writers/ledger.xml", kWriter);
        ConfigurationStore configuration;
        ASSERT_TRUE(configuration.Load());
        configuration.GetSets().sets.emplace_back(
            kLedgerSet, L"Ledger", BackupSetRuleArray(), PathSelectionTree(),
            PathSelectionTree::FromEntries({PathEntry{L"VSS\\6d1f0e2a-3b4c-4d5e-8f60-718293a4b5c6\\ledger", 7}}), false,
            true, false, false, false, -1);
        ASSERT_TRUE(configuration.Save());
    }

    void TearDown() override
    {
        // Nothing may hold the volume when it goes.
        if (service > 0) {
            kill(service, SIGKILL);
            WaitProgram(service, errorPipe);
            service = -1;
        }
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            WaitProgram(daemon, daemonErrors);
            daemon = -1;
        }
        volume.Unmount();
        BackupServiceTest::TearDown();
    }

    // Stored size and backup time of each version of the file in the client's
    // manifest, oldest first.
    static std::vector<std::pair<std::int64_t, std::int64_t>> Versions(const wxString& path)
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> versions;
        ManifestPtr manifest = OpenManifest(wxString(), true);
        if (!manifest)
            return versions;
        wxSQLite3Statement query = manifest->GetDatabase().PrepareStatement(
            "SELECT p.filesize, p.backuptime FROM patches p JOIN files f ON f.rowid = p.file_id "
            "WHERE f.filename = ? ORDER BY p.backuptime");
        query.Bind(1, path);
        wxSQLite3ResultSet rows = query.ExecuteQuery();
        while (rows.NextRow())
            versions.emplace_back(rows.GetInt64(0).GetValue(), rows.GetInt64(1).GetValue());
        return versions;
    }

    std::vector<std::string> SnapshotsLeft() const
    {
        std::vector<std::string> names;
        const std::string store = volumeFolder + "/System Volume Information";
        if (std::filesystem::exists(store))
            for (const auto& entry : std::filesystem::directory_iterator(store))
                names.push_back(entry.path().filename());
        return names;
    }

    std::string volumeFolder;
    BtrfsVolume volume;
};

TEST_F(BackupSnapshotTest, TheComponentFilesAreReadFromTheRunsOwnSnapshot)
{
    const std::string before = "ledger as it was";
    const std::string after = "ledger as it was changed after the snapshot";
    const std::string next = "the ledger as the next run finds it";
    root.WriteFile("mnt/btrfs/ledger/book.dat", before);
    ASSERT_NO_FATAL_FAILURE(StartAll());

    EXPECT_TRUE(client->Send(PipeMessage(PipeMessageCode::BackupStart, std::int32_t(0))));
    std::vector<int> codes;
    ASSERT_EQ(ReadRun(PipeMessageCode::SnapshotEnd, &codes), 0);
    // Changed while the run goes on: the run reads the snapshot, so the
    // change is not in this run however soon it lands.
    root.WriteFile("mnt/btrfs/ledger/book.dat", after);
    EXPECT_EQ(ReadRun(PipeMessageCode::BackupStop, &codes), 0);
    const auto snapshotStart = std::find(codes.begin(), codes.end(), int(PipeMessageCode::SnapshotStart));
    ASSERT_NE(snapshotStart, codes.end());
    EXPECT_EQ(*(snapshotStart + 1), int(PipeMessageCode::SnapshotEnd));
    EXPECT_EQ(LastHistoryRow().first, 0);

    const wxString book = L"C:\\mnt\\btrfs\\ledger\\book.dat";
    auto versions = Versions(book);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].first, StoredFileSize(std::int64_t(before.size()), true));
    // The configuration utility's list of the set's files.
    const VssFileList listed = ScanCache().GetVssFilesInBackupSet(kLedgerSet);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].filename, book);
    ASSERT_TRUE(WaitForLog("Finished backup with code: 0x00000000"));
    EXPECT_TRUE(SnapshotsLeft().empty());

    // The component's folder is watched now: the next run sees a change
    // and takes it from its own snapshot.
    root.WriteFile("mnt/btrfs/ledger/book.dat", next);
    ASSERT_NO_FATAL_FAILURE(StartBackupWhenIdle(*client, [this] { return Log(); }));
    EXPECT_EQ(ReadRun(PipeMessageCode::BackupStop), 0);
    versions = Versions(book);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[1].first, StoredFileSize(std::int64_t(next.size()), true));
    EXPECT_GT(versions[1].second, versions[0].second);
}

} // namespace
