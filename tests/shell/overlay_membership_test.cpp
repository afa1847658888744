#include "runtime/system/device_path.h"
#include "shell/core/overlay_membership.h"
#include "shell/core/shell_store_copy.h"
#include "shell/core/thread_manifests.h"
#include "stores/changes/filter_log_updater.h"
#include "stores/changes/filter_op_type.h"
#include "stores/config/configuration_store.h"
#include "stores/manifest/manifest_files.h"
#include "tests/stores/change_journal_fixture.h"
#include "tests/support/settings_writes.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A manifest with kept.txt, edited.txt, truncated.txt and renamed.txt
// backed up and gone.txt only among the deleted; a journal whose ops were
// stored out of time order; a selected set of C:\docs, a selected
// exclusion set of C:\docs\tmp, an unselected set of C:\other, and
// C:\docs\listed.txt in the exclusions table.
class OverlayMembership : public ChangeJournalTest {
protected:
    void SetUp() override
    {
        ChangeJournalTest::SetUp();
        OpenManifest(wxString(), false).reset();
        SqliteOutput(DataFile("manifest.dat"),
                     "INSERT INTO files VALUES ('C:\\docs\\kept.txt', 0), ('C:\\docs\\edited.txt', 0),"
                     " ('C:\\docs\\truncated.txt', 0), ('C:\\docs\\renamed.txt', 0), ('C:\\docs\\gone.txt', 0);"
                     "INSERT INTO patches SELECT rowid, 1200000000, 1, 1, 5, -1, zeroblob(20), 5, 0 FROM files"
                     " WHERE filename <> 'C:\\docs\\gone.txt';"
                     "INSERT INTO deleted_patches SELECT rowid, 1200000000, 1, 1, 5, -1, zeroblob(20), 5, 0"
                     " FROM files WHERE filename = 'C:\\docs\\gone.txt';");
        {
            FilterLogUpdater journal;
            const struct {
                const char* path;
                std::int64_t timestamp;
                int type;
            } ops[] = {
                {"C:\\docs\\edited.txt", 20, OpWrite},       {"C:\\docs\\edited.txt", 10, OpRename},
                {"C:\\docs\\truncated.txt", 20, OpTruncate}, {"C:\\docs\\truncated.txt", 10, OpWrite},
                {"C:\\docs\\renamed.txt", 30, OpRename},     {"C:\\docs\\renamed.txt", 40, OpCreate},
            };
            for (const auto& op : ops) {
                const DevicePath path = MakeDevicePath(op.path);
                ASSERT_TRUE(journal.AddEntry(journal.GetFileId(path.device, path.path), op.timestamp, op.type, 0, 1));
            }
        }
        ConfigurationStore store;
        ASSERT_TRUE(store.Load());
        SqliteOutput(root.Posix("etc/vantor/conf.dat"),
                     "INSERT INTO sets (rowid, guid, name, selected, excluded) VALUES"
                     " (1, 'g1', 'Docs', 1, 0), (2, 'g2', 'No tmp', 1, 1), (3, 'g3', 'Other', 0, 0);"
                     "INSERT INTO fsitems VALUES (1, 1, 'C:\\docs'), (2, 1, 'C:\\docs\\tmp'), (3, 1, 'C:\\other');"
                     "INSERT INTO exclusions (file) VALUES ('C:\\docs\\listed.txt');");
        std::filesystem::create_directories(root.Posix("docs/sub"));
        AllocateThreadManifestSlot();
    }
    void TearDown() override
    {
        ReleaseAllThreadManifests();
        StopShellConfigurationStoreWatcher();
        ChangeJournalTest::TearDown();
    }

    // The kinds the file gets, as "012" digits.
    static std::string Kinds(const wxString& path)
    {
        std::string kinds;
        for (OverlayKind kind : {OverlayKind::BackedUp, OverlayKind::Changed, OverlayKind::Pending}) {
            if (IsOverlayMember(kind, path))
                kinds += char('0' + int(kind));
        }
        return kinds;
    }
};

TEST_F(OverlayMembership, FilesGetTheOverlayOfTheirState)
{
    // Nothing stored: no overlays at all.
    EXPECT_EQ(Kinds("C:\\docs\\kept.txt"), "");
    EXPECT_EQ(Kinds("C:\\docs\\new.txt"), "");
    WriteSetting(UserSettingsKey(L"options"), L"disableshelliconoverlays", 0L);

    const struct {
        const char* path;
        const char* kinds;
    } cases[] = {
        {"C:\\docs\\kept.txt", "0"},       // no journal entries
        {"C:\\docs\\edited.txt", "1"},     // newest op a write
        {"C:\\docs\\truncated.txt", "1"},  // newest op a truncation
        {"C:\\docs\\renamed.txt", "1"},    // newest op a creation
        {"C:\\docs\\gone.txt", "2"},       // only among the deleted
        {"C:\\docs\\new.txt", "2"},        // in the selected set
        {"C:\\docs\\tmp\\scratch.txt", ""}, // a later exclusion set takes it
        {"C:\\docs\\listed.txt", ""},      // the exclusions table
        {"C:\\other\\y.txt", ""},          // only an unselected set
        {"C:\\docs\\sub", ""},             // a folder
    };
    for (const auto& entry : cases)
        EXPECT_EQ(Kinds(entry.path), entry.kinds) << entry.path;
}

} // namespace
