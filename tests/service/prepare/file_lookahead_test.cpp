/*
 * Checks that FileLookahead, which reads ahead in windows over a list of files, still gives for
 * each index the version and state that a direct query of the manifest and the state database
 * gives at that moment.
 */
#include "service/prepare/file_lookahead.h"

#include "stores/state/history_details.h"
#include "stores/state/state_database.h"
#include "tests/stores/manifest_fixture.h"

namespace manifest_test {
namespace {

class FileLookaheadTest : public ManifestTest {
protected:
    void SetUp() override
    {
        ManifestTest::SetUp();
        ASSERT_TRUE(PrepareStateDb());
    }
};

TEST_F(FileLookaheadTest, AnswersAsEachLookUpWouldAtItsTurnAcrossWindows)
{
    ManifestPtr manifest = OpenCurrent();
    ASSERT_TRUE(Import(*manifest, ServerText(SampleRecords())));
    // More than one window, with versions in the first and the second.
    std::vector<wxString> names;
    for (int index = 0; index < 70; ++index)
        names.push_back(wxString::Format("C:\\docs\\new%02d", index));
    names[1] = "C:\\docs\\a.txt";
    names[66] = "C:\\docs\\gone.txt";
    FileStateDb states;
    ASSERT_TRUE(states.SetFileStates({names[0], names[1], names[66]}, kFileStateBackedUp, false));

    HistoryDetails details;
    FilesToPrepare files;
    for (const wxString& name : names)
        files.Add(details.Set(name, {}));
    FileLookahead lookahead(files, *manifest, states);
    for (std::size_t index = 0; index < files.size(); ++index) {
        // As the filter-log pass may: states change after the window was read.
        if (index == 2) {
            // Written through another FileStateDb than the one the lookahead holds. Index 3 gains
            // a state it lacked, and 66 goes from backed up to waiting to be sent.
            ASSERT_TRUE(FileStateDb().SetFileStates({names[3], names[66]}, kFileStateToSend, false));
        }
        std::int32_t checksum = 0;
        const std::unique_ptr<PatchInfo> ahead = lookahead.GetNewestVersion(index, checksum);
        std::int32_t expectedChecksum = 0;
        const std::unique_ptr<PatchInfo> expected = manifest->GetPatchInfo(names[index], -1, &expectedChecksum);
        // Has to stop the test on a mismatch, since ahead is dereferenced below whenever expected
        // is set.
        ASSERT_EQ(ahead != nullptr, expected != nullptr) << names[index];
        if (expected) {
            EXPECT_EQ(ahead->backuptime, expected->backuptime);
            EXPECT_EQ(checksum, expectedChecksum);
        }
        EXPECT_EQ(lookahead.GetFileState(index), states.GetFileState(names[index])) << names[index];
    }
    // Shows that the write made at index 2 took hold, so the loop really compared a changed state.
    EXPECT_EQ(states.GetFileState(names[66]), kFileStateToSend);
}

} // namespace
} // namespace manifest_test
