/*
 * Drives file state recovery over documents, recorded patches, signatures and journal entries set
 * up by hand, then checks each file's state: 1 leaves it patchable, 0 has it rebased. A test puts
 * down the backup record and the document before it runs a recovery, which takes the open manifest
 * and leaves its verdict in states, journal rows and log text. Write rows found afterwards give
 * the byte ranges that differ from the signature. The recovery flag ends up cleared after a
 * finished run and set after a stopped one.
 */
#include "runtime/settings/state_keys.h"
#include "service/filter/file_state_recovery.h"
#include "stores/file_states/file_state_db.h"
#include "tests/service/filter/filter_fixture.h"

#include <wx/thread.h>
#include <wx/utils.h>


namespace {

class FileStateRecoveryTest : public FilterTest {
protected:
    void SetUp() override
    {
        FilterTest::SetUp();
        // The tests dereference manifest without a check, so it has to be open before a test body
        // starts.
        OpenCurrentManifest();
    }

    // The journal knows files by device path, so the document's path is converted first. A failed
    // assertion here leaves only this helper; the calling test runs on.
    static void AddJournalEntry(const std::wstring& name, std::int64_t timestamp)
    {
        const DevicePath devicePath = MakeDevicePath(DocsPath(name));
        FilterLogUpdater journal;
        ASSERT_TRUE(journal.AddEntry(journal.GetFileId(devicePath.device, devicePath.path), timestamp, OpWrite, 0, 1));
    }

    // Filters by path alone, so entries a test added itself would be returned beside those the
    // recovery wrote.
    std::vector<JournalRow> WritesOf(const std::wstring& name)
    {
        std::vector<JournalRow> rows;
        for (const JournalRow& row : JournalRows()) {
            if (row.filename == DevicePathOf(name))
                rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(FileStateRecoveryTest, BlindRecoveryKeepsWhatTheJournalProvesComplete)
{
    const std::int64_t changed = kMtime + 500;
    // Unchanged: mtime and encrypted size still those of the latest patch.
    WriteDoc(L"same.txt", std::string(100, 'a'));
    AddBackedUpFile(L"same.txt", 104);
    BackedUpAfterLastChange(L"same.txt");
    // Written while the driver was blind: its last journal entry is older.
    WriteDoc(L"missed.txt", std::string(300, 'b'), changed);
    AddBackedUpFile(L"missed.txt", 104);
    // File times count 100 ns steps, so 10000000 is one second: this entry is a second older than
    // the document's last write and can't cover it.
    AddJournalEntry(L"missed.txt", FileTimeOf(changed) - 10000000);
    // Logged after its last write and before the blind time: complete.
    WriteDoc(L"logged.txt", std::string(300, 'c'), changed);
    AddBackedUpFile(L"logged.txt", 104);
    AddJournalEntry(L"logged.txt", FileTimeOf(changed) + 10000000);
    // Logged at or after the blind time: the journal may miss changes.
    WriteDoc(L"late.txt", std::string(300, 'd'), changed);
    AddBackedUpFile(L"late.txt", 104);
    AddJournalEntry(L"late.txt", FileTimeOf(changed) + 10000000);
    ASSERT_TRUE(SetRecoverFileStates(true));

    // 500 seconds after the change, so the entry for logged.txt, one second after it, falls
    // between the last write and the blind time.
    const std::int64_t blind = FileTimeOf(changed) + 5000000000;
    RecoverFileStatesSince(blind, *manifest);
    EXPECT_EQ(State(L"same.txt"), 1);
    EXPECT_EQ(State(L"logged.txt"), 1);
    EXPECT_NE(log.Text().find("C:\\docs\\logged.txt matches mtime for filter; leaving patchable"), std::string::npos);
    EXPECT_EQ(State(L"missed.txt"), 0);
    EXPECT_FALSE(GetRecoverFileStates());

    AddBackedUpFile(L"late2.txt", 104);
    WriteDoc(L"late2.txt", std::string(300, 'e'), changed);
    AddJournalEntry(L"late2.txt", FileTimeOf(changed) + 10000000);
    // The blind time now equals the last write, and the entry of late2.txt lies one second past
    // it. The same kind of entry that kept logged.txt patchable therefore proves nothing here.
    RecoverFileStatesSince(FileTimeOf(changed), *manifest);
    EXPECT_EQ(State(L"late2.txt"), 0);
    EXPECT_EQ(State(L"same.txt"), 1);
}

// An in-place edit while the daemon was down, its time put back and its
// padded size kept (as cp -p or touch -r leave it), matches its version on
// record: only the content tells.
TEST_F(FileStateRecoveryTest, AnEditPutBackToItsOldTimeIsFoundByItsContent)
{
    // 8196 and 8199 bytes both pad to 8200.
    const std::string sent(8196, 'x');
    // Inserting three bytes at offset 4096 leaves the first 4096-byte block as it was and shifts
    // all that follows, so the first differing block starts at 4096.
    const std::string edited = sent.substr(0, 4096) + "abc" + sent.substr(4096);
    WriteDoc(L"same.bin", sent);
    AddBackedUpFile(L"same.bin", 8200);
    BackedUpAfterLastChange(L"same.bin");
    // The signature is made from the content as sent, not from the edited document, which gives
    // the recovery something to compare with. unsigned.bin gets the same edit without one and has
    // to be rebased.
    AddBackedUpFile(L"signed.bin", 8200, 4096, sent);
    WriteDoc(L"signed.bin", edited);
    AddBackedUpFile(L"unsigned.bin", 8200);
    WriteDoc(L"unsigned.bin", edited);

    RecoverFileStatesSince(FileTimeOf(kMtime) + 5000000000, *manifest);
    EXPECT_EQ(State(L"same.bin"), 1);
    EXPECT_TRUE(WritesOf(L"same.bin").empty());
    EXPECT_EQ(State(L"signed.bin"), 1);
    const std::vector<JournalRow> writes = WritesOf(L"signed.bin");
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front().start, 4096);
    EXPECT_EQ(State(L"unsigned.bin"), 0);
}

TEST_F(FileStateRecoveryTest, SignatureGivesTheChangedBlocks)
{
    const std::string sent(8192, 'x');
    AddBackedUpFile(L"grown.bin", 8192, 4096, sent);
    WriteDoc(L"grown.bin", sent + std::string(4096, 'y'));
    std::string edited = std::string(4096, 'x') + std::string(4096, 'z');
    AddBackedUpFile(L"edited.bin", 8192, 4096, sent);
    WriteDoc(L"edited.bin", edited);
    RecoverAllFileStates(*manifest);

    EXPECT_EQ(State(L"grown.bin"), 1);
    std::vector<JournalRow> writes = WritesOf(L"grown.bin");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].type, OpWrite);
    // The two signed blocks still match, so only the appended 4096 bytes are logged, from 8192 to
    // the new size 12288. The end is exclusive.
    EXPECT_EQ(writes[0].start, 8192);
    EXPECT_EQ(writes[0].end, 12288);
    writes = WritesOf(L"edited.bin");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].start, 4096);
    EXPECT_EQ(writes[0].end, 8192);
    EXPECT_NE(log.Text().find("Did *not* rebase C:\\docs\\grown.bin."), std::string::npos);
}

TEST_F(FileStateRecoveryTest, OneBlockFileIsComparedAsOneBlock)
{
    const std::string sent(4096, 'q');
    AddBackedUpFile(L"block.bin", 4096, 4096, sent);
    WriteDoc(L"block.bin", sent);
    {
        FilterLogUpdater journal;
        // The result is 1 here and again below after an edit: it does not tell whether the content
        // changed. Only the journal rows do.
        EXPECT_EQ(RecalculateFileChanges(journal, DocsPath(L"block.bin"), nullptr, *manifest), 1);
    }
    EXPECT_TRUE(WritesOf(L"block.bin").empty());
    WriteDoc(L"block.bin", std::string(4095, 'q') + "r");
    {
        FilterLogUpdater journal;
        EXPECT_EQ(RecalculateFileChanges(journal, DocsPath(L"block.bin"), nullptr, *manifest), 1);
    }
    const std::vector<JournalRow> writes = WritesOf(L"block.bin");
    ASSERT_EQ(writes.size(), 1u);
    // One changed byte at offset 4095 is logged as the whole block, 0 to 4096, as a signature
    // can't place a change more finely than its block size.
    EXPECT_EQ(writes[0].start, 0);
    EXPECT_EQ(writes[0].end, 4096);
}

TEST_F(FileStateRecoveryTest, EveryDoubtRebases)
{
    AddBackedUpFile(L"unsigned.bin", 10);
    WriteDoc(L"unsigned.bin", "0123456789");
    AddBackedUpFile(L"other.bin", 4096, 4096, std::string(4000, 'o'));
    WriteDoc(L"other.bin", std::string(4000, 'o'));
    // The signature describes another version than the latest patch.
    ASSERT_TRUE(manifest->GetDatabase().ExecuteUpdate("UPDATE patches SET patchsize = 78") > 0);
    // Added after the update on purpose: that statement has no WHERE clause and alters every patch
    // row present when it runs. This file keeps its patch size, and its doubt is the document that
    // was never written.
    AddBackedUpFile(L"gone.bin", 4096, 4096, std::string(4096, 'g'));
    RecoverAllFileStates(*manifest);
    EXPECT_EQ(State(L"unsigned.bin"), 0);
    EXPECT_EQ(State(L"other.bin"), 0);
    EXPECT_EQ(State(L"gone.bin"), 0);
    EXPECT_NE(log.Text().find("Rebasing C:\\docs\\other.bin because of conflicting patch information."),
              std::string::npos);
    EXPECT_NE(log.Text().find("Unable to open file to recalc rdads: C:\\docs\\gone.bin: 2"), std::string::npos);
    EXPECT_TRUE(WritesOf(L"other.bin").empty());
}

TEST_F(FileStateRecoveryTest, WithoutAManifestEveryFileIsRebasedAndTheJournalEmptied)
{
    AddBackedUpFile(L"a.bin", 10);
    AddJournalEntry(L"a.bin", 5);
    // The manifest is let go before its file is replaced. A directory at that path can't be opened
    // as a database, nor can a new one be created in its place.
    manifest.reset();
    std::filesystem::remove(root.Posix("var/lib/vantor/manifest.dat"));
    std::filesystem::create_directories(root.Posix("var/lib/vantor/manifest.dat"));
    EXPECT_EQ(OpenRecoveryManifest(nullptr), nullptr);
    // No recovery is called in this test: the failed open itself resets the states and empties the
    // journal.
    EXPECT_EQ(State(L"a.bin"), 0);
    EXPECT_TRUE(JournalRows().empty());
    EXPECT_NE(log.Text().find("Unable to open manifest to recover file states, rebasing all files."),
              std::string::npos);
}

TEST_F(FileStateRecoveryTest, StoppedRecoveryChangesNothingAndRunsAgainLater)
{
    AddBackedUpFile(L"a.bin", 10);
    // Starts with the flag cleared, so finding it set at the end shows that the stopped run asked
    // for another one.
    ASSERT_TRUE(SetRecoverFileStates(false));
    class Worker : public wxThread {
    public:
        explicit Worker(SqliteManifest& manifest) : wxThread(wxTHREAD_JOINABLE), manifest(manifest) {}

    protected:
        ExitCode Entry() override
        {
            // Waits until the stop has been requested, so the recovery begins with it already
            // pending and the outcome doesn't depend on timing.
            while (!TestDestroy())
                wxMilliSleep(5);
            RecoverAllFileStates(manifest);
            return nullptr;
        }

    private:
        SqliteManifest& manifest;
    };
    Worker worker(*manifest);
    ASSERT_EQ(worker.Run(), wxTHREAD_NO_ERROR);
    // Delete requests the stop and waits for the joinable thread to end, so the checks below, and
    // the end of the manifest reference, come after the recovery has returned.
    worker.Delete();
    // A full run would rebase this file, which has neither signature nor document; state 1 shows
    // that it was left alone.
    EXPECT_EQ(State(L"a.bin"), 1);
    EXPECT_TRUE(GetRecoverFileStates());
}

} // namespace
