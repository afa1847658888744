// The VSS file list: builds into the scan cache, when they snapshot and
// what they leave alone, and the thread's start and stop.
#include "tests/vss/vss_fixture.h"

#include "runtime/settings/state_keys.h"
#include "runtime/threads/stop_utils.h"
#include "stores/config/configuration_store.h"
#include "stores/scan/scan_cache.h"
#include "tests/support/wait_until.h"
#include "vss/file_list/vss_file_list.h"

#include <wx/utils.h>

#include <atomic>


namespace {

const char kWriter[] =
    "<writer-metadata id=\"33333333-2222-3333-4444-555555555555\" name=\"Files\">"
    "<component name=\"docs\" selectable=\"1\"><file path=\"C:\\srv\\docs\" pattern=\"*.txt\"/></component>"
    "</writer-metadata>";

class VssFileListTest : public VssTest {
protected:
    void SetUp() override
    {
        VssTest::SetUp();
        InstallWriter("files", kWriter);
        root.WriteFile("srv/docs/a.txt", "abc");
        root.WriteFile("srv/docs/b.bin", "x");
    }

    // The one saved set: naming the writer's component, or an ordinary one.
    void SaveSet(const wxString& entry)
    {
        ConfigurationStore configuration;
        configuration.GetSets().sets.clear();
        const bool vss = entry.StartsWith(wxS("VSS\\"));
        const PathSelectionTree items = PathSelectionTree::FromEntries({PathEntry{entry, 7}});
        configuration.GetSets().sets.emplace_back(wxS("5e7a0000-0000-0000-0000-000000000001"), wxS("docs"),
                                                  BackupSetRuleArray(), vss ? PathSelectionTree() : items,
                                                  vss ? items : PathSelectionTree(), true, false, false, false,
                                                  false, -1);
        ASSERT_TRUE(configuration.Save());
    }

    long StateValue(const wchar_t* name)
    {
        wxRegKey key(GetSettingsRegistryPath() + L"\\state");
        long value = -1;
        key.QueryValue(name, &value);
        return value;
    }

    VssFileList Rows()
    {
        ScanCache cache;
        return cache.GetVssFilesInBackupSet(wxS("5e7a0000-0000-0000-0000-000000000001"));
    }
};

TEST_F(VssFileListTest, FullBuildListsTheNamedComponentsFromASnapshot)
{
    const auto provider = UseCopySnapshots();
    SaveSet(wxS("VSS\\33333333-2222-3333-4444-555555555555\\docs"));
    SetVssScan(true);
    ASSERT_TRUE(BuildVssFileList(false)) << log.text;
    EXPECT_EQ(provider->created, 1);
    EXPECT_EQ(Rows(), VssFileList({{wxS("5e7a0000-0000-0000-0000-000000000001"), wxS("C:\\srv\\docs\\a.txt"), 3}}));
    EXPECT_EQ(StateValue(L"vss_scan"), 0);
    EXPECT_EQ(StateValue(L"vss_scanning"), 0);
    EXPECT_TRUE(StoredSnapshots().empty());
}

TEST_F(VssFileListTest, NothingIsSnapshottedWhenNothingIsDue)
{
    const auto provider = UseCopySnapshots();
    // Only new sets are asked for, and the writer is no known one.
    SaveSet(wxS("VSS\\33333333-2222-3333-4444-555555555555\\docs"));
    SetVssScan(true);
    EXPECT_FALSE(BuildVssFileList(true));
    EXPECT_EQ(provider->created, 0);
    EXPECT_EQ(StateValue(L"vss_scan"), 1);

    // No set names a shadow-copy item.
    SaveSet(wxS("C:\\srv\\docs"));
    EXPECT_FALSE(BuildVssFileList(false));
    EXPECT_EQ(provider->created, 0);
    EXPECT_TRUE(Rows().empty());
}

TEST_F(VssFileListTest, ThreadsStartAndStopInAnyOrder)
{
    UseCopySnapshots();
    SaveSet(wxS("VSS\\33333333-2222-3333-4444-555555555555\\docs"));
    // A stop right after a start must not wait for a thread that waits
    // for the lock the stop holds.
    for (int round = 0; round < 20; ++round) {
        StartInitVssFilesThread(round % 2 == 0);
        StopInitVssFilesThread();
    }
    EXPECT_EQ(StateValue(L"vss_scanning"), 0);

    // A thread left alone builds the list and ends.
    SetVssScan(true);
    StartInitVssFilesThread(false);
    WaitUntil([&] { return StateValue(L"vss_scan") == 0; });
    StopInitVssFilesThread();
    EXPECT_EQ(StateValue(L"vss_scan"), 0);
    EXPECT_EQ(Rows().size(), 1u);
}

// Holds its snapshot until the thread taking it is asked to stop (30 s at
// most).
class StopAwaitingProvider : public CopySnapshotProvider {
public:
    HRESULT Create(const std::string& rootFolder, const std::string& name) override
    {
        entered = true;
        for (int waited = 0; waited < 3000 && !IsStopRequested(); ++waited)
            wxMilliSleep(10);
        return CopySnapshotProvider::Create(rootFolder, name);
    }

    std::atomic<bool> entered{false};
};

TEST_F(VssFileListTest, AStopCutsABuildShortAndWritesNothing)
{
    const auto provider = std::make_shared<StopAwaitingProvider>();
    SetSnapshotProviders({provider});
    SaveSet(wxS("VSS\\33333333-2222-3333-4444-555555555555\\docs"));
    SetVssScan(true);
    StartInitVssFilesThread(false);
    ASSERT_TRUE(WaitUntil([&] { return provider->entered.load(); }));
    // A stop that waited for the build's end would have let it list the
    // component and clear "vss_scan".
    StopInitVssFilesThread();
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(StateValue(L"vss_scan"), 1);
    EXPECT_EQ(StateValue(L"vss_scanning"), 0);
    EXPECT_TRUE(StoredSnapshots().empty());
}

} // namespace
