#include "service/prepare/file_lookahead.h"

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
    std::vector<wxString> files;
    for (int index = 0; index < 70; ++index)
        files.push_back(wxString::Format("C:\\docs\\new%02d", index));
    files[1] = "C:\\docs\\a.txt";
    files[66] = "C:\\docs\\gone.txt";
    FileStateDb states;
    ASSERT_TRUE(states.SetFileStates({files[0], files[1], files[66]}, kFileStateBackedUp, false));

    FileLookahead lookahead(files, *manifest, states);
    for (std::size_t index = 0; index < files.size(); ++index) {
        // As the filter-log pass may: states change after the window was read.
        if (index == 2)
            ASSERT_TRUE(FileStateDb().SetFileStates({files[3], files[66]}, kFileStateToSend, false));
        std::int32_t checksum = 0;
        const std::unique_ptr<PatchInfo> ahead = lookahead.GetNewestVersion(index, checksum);
        std::int32_t expectedChecksum = 0;
        const std::unique_ptr<PatchInfo> expected = manifest->GetPatchInfo(files[index], -1, &expectedChecksum);
        ASSERT_EQ(ahead != nullptr, expected != nullptr) << files[index];
        if (expected) {
            EXPECT_EQ(ahead->backuptime, expected->backuptime);
            EXPECT_EQ(checksum, expectedChecksum);
        }
        EXPECT_EQ(lookahead.GetFileState(index), states.GetFileState(files[index])) << files[index];
    }
    EXPECT_EQ(states.GetFileState(files[66]), kFileStateToSend);
}

} // namespace
} // namespace manifest_test
