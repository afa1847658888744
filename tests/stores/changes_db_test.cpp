/*
 * Exercises the change journal from both ends: FilterLogUpdater records operations per device and
 * file name, and ChangesDb then reads them back as changed blocks, sizes, changed files and last
 * change times. Where a test needs journal contents, the writer is closed before the reader opens,
 * so the reader sees only what reached the file. The queries that take a cut-off must leave out
 * later operations. The last tests cover the reader's limits: it keeps no lock between queries,
 * and it stays closed on a file that holds no usable journal.
 */
#include "tests/stores/change_journal_fixture.h"

namespace {

const wxString kDevice = wxS("\\Device\\HarddiskVolume2");

using ChangesDbTest = ChangeJournalTest;

// The name is both the trace label and the file name in the journal, so names must differ, or the
// operations of two rows would be replayed as those of one file.
struct ReplayCase {
    const char* name;
    std::vector<JournalOp> ops;
    FileChangeKind kind;
    // -1 means that the operations do not tell the size.
    std::int64_t size;
    // Numbers of 4096-byte blocks, so offset 100000 lies in block 24.
    std::set<std::int64_t> blocks;
};

// Operations in time order (timestamps 1, 2, ...); read with cut-off 100.
std::vector<JournalOp> InOrder(std::vector<std::vector<std::int64_t>> ops)
{
    std::vector<JournalOp> result;
    // The size is read before the element is added, so the first operation gets timestamp 1. Inner
    // lists must hold type, start and end; their length is not checked.
    for (const auto& op : ops)
        result.push_back({std::int64_t(result.size() + 1), std::int32_t(op[0]), op[1], op[2]});
    return result;
}

TEST_F(ChangesDbTest, ReplaysOperationsIntoBlocksAndSize)
{
    // Growing from 0 to 8 GiB would touch 2097152 blocks of 4096 bytes; the reader then answers
    // ChangeUnknown with no blocks at all.
    const std::int64_t gigabytes8 = 8LL << 30;
    // A write's end is exclusive: 4095 to 4097 covers bytes 4095 and 4096, hence blocks 0 and 1. A
    // truncation goes from the old size to the new one: 20000 to 5000 drops blocks 2 and 3 of the
    // earlier write and keeps 0 and 1, since byte 4999 lies in block 1. In the row that ends at
    // size 12000, block 2 covers both the new end at 10000 and the later write from 11000.
    const ReplayCase cases[] = {
        {"write across a block boundary", InOrder({{OpWrite, 4095, 4097}}), BlockChanges, -1, {0, 1}},
        {"empty write at a boundary", InOrder({{OpWrite, 8192, 8192}}), BlockChanges, -1, {}},
        {"empty write inside a block", InOrder({{OpWrite, 5000, 5000}}), BlockChanges, -1, {1}},
        {"writes leave an unknown size unknown", InOrder({{OpWrite, 0, 100}, {OpWrite, 100000, 100001}}),
         BlockChanges, -1, {0, 24}},
        {"truncation makes the size known, a later write raises it",
         InOrder({{OpWrite, 0, 100}, {OpTruncate, 20000, 10000}, {OpWrite, 11000, 12000}}), BlockChanges, 12000,
         {0, 2}},
        {"shrinking truncation drops the blocks above the new end",
         InOrder({{OpWrite, 0, 16384}, {OpTruncate, 20000, 5000}}), BlockChanges, 5000, {0, 1}},
        {"growing truncation adds the blocks up to the new end", InOrder({{OpTruncate, 5000, 20000}}), BlockChanges,
         20000, {1, 2, 3, 4}},
        {"delete then create", InOrder({{OpWrite, 0, 1}, {OpDelete, 0, 0}, {OpCreate, 0, 0}}), Recreated, -1, {}},
        {"rename then directory create", InOrder({{OpRename, 0, 0}, {OpCreateDirectory, 0, 0}}), Recreated, -1, {}},
        {"create alone", InOrder({{OpCreate, 0, 0}}), ChangeUnknown, -1, {}},
        {"writes after a delete change nothing", InOrder({{OpDelete, 0, 0}, {OpWrite, 0, 10}, {OpTruncate, 0, 9}}),
         Removed, -1, {}},
        {"writes after a create change nothing", InOrder({{OpWrite, 0, 1}, {OpCreate, 0, 0}, {OpWrite, 0, 1}}),
         ChangeUnknown, -1, {}},
        {"unknown operation type", InOrder({{OpWrite, 0, 1}, {9, 0, 0}}), ChangeUnknown, -1, {}},
        {"more changed blocks than a patch is worth", InOrder({{OpTruncate, 0, gigabytes8}}), ChangeUnknown, -1, {}},
        {"operations after the cut-off are left out", {{1, OpWrite, 0, 1}, {100, OpWrite, 4096, 4097},
                                                       {101, OpDelete, 0, 0}},
         BlockChanges, -1, {0, 1}},
    };
    {
        // The scope closes the writer before the reader opens the same file.
        FilterLogUpdater updater;
        for (const ReplayCase& testCase : cases) {
            const std::int64_t id = updater.GetFileId(kDevice, wxString::FromUTF8(testCase.name));
            for (const JournalOp& op : testCase.ops)
                ASSERT_TRUE(updater.AddEntry(id, op.timestamp, op.type, op.start, op.end));
        }
    }
    // One reader answers for all rows, so nothing of one file's replay may carry over into the
    // next.
    ChangesDb changes;
    for (const ReplayCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const FileChanges result = changes.GetFileChanges(kDevice, wxString::FromUTF8(testCase.name), 100);
        EXPECT_EQ(result.kind, testCase.kind);
        EXPECT_EQ(result.size, testCase.size);
        EXPECT_EQ(result.blocks, testCase.blocks);
    }
    // A file the journal does not know reads as unchanged, not as ChangeUnknown.
    const FileChanges unknown = changes.GetFileChanges(kDevice, wxS("\\not in the journal"), 100);
    EXPECT_EQ(unknown.kind, BlockChanges);
    EXPECT_EQ(unknown.size, -1);
    EXPECT_TRUE(unknown.blocks.empty());
    // Unknown operation types and too many blocks are ordinary answers and log nothing.
    EXPECT_EQ(log.text, "");
}

TEST_F(ChangesDbTest, ChangedFilesAndCreatedDirectoriesUpToTheCutOff)
{
    AddOps(kDevice, wxS("\\early"), {{10, OpWrite, 0, 1}});
    AddOps(kDevice, wxS("\\late"), {{30, OpWrite, 0, 1}});
    AddOps(kDevice, wxS("\\dir"), {{10, OpCreateDirectory, 0, 0}});
    AddOps(wxS("\\Device\\Other"), wxS("\\late-dir"), {{30, OpCreateDirectory, 0, 0}});
    ChangesDb changes;
    // The cut-off is inclusive: 20 admits only the entries of time 10, while 30 below also admits
    // those stamped exactly 30.
    EXPECT_EQ(changes.GetChangedFiles(20), (std::set<ChangedFile>{{kDevice, wxS("\\early")}, {kDevice, wxS("\\dir")}}));
    EXPECT_EQ(changes.GetChangedFiles(30).size(), 4u);
    EXPECT_EQ(changes.GetCreatedDirectories(20), (std::set<ChangedFile>{{kDevice, wxS("\\dir")}}));
    EXPECT_EQ(changes.GetCreatedDirectories(30).size(), 2u);
}

TEST_F(ChangesDbTest, LastChangeTime)
{
    // The latest time is recorded in the middle, so the answer must be the maximum, not the last
    // row added.
    AddOps(kDevice, wxS("\\changed"), {{10, OpWrite, 0, 1}, {25, OpWrite, 0, 1}, {15, OpWrite, 0, 1}});
    {
        FilterLogUpdater updater;
        // Asking for the id is enough to register the file; with no operations it reads as 0,
        // apart from the -1 of an unknown file.
        updater.GetFileId(kDevice, wxS("\\no operations"));
    }
    ChangesDb changes;
    EXPECT_EQ(changes.GetLastChangeTime(kDevice, wxS("\\changed")), 25);
    EXPECT_EQ(changes.GetLastChangeTime(kDevice, wxS("\\no operations")), 0);
    EXPECT_EQ(changes.GetLastChangeTime(kDevice, wxS("\\unknown")), -1);
}

TEST_F(ChangesDbTest, ReaderHoldsNoLockBetweenQueries)
{
    AddOps(kDevice, wxS("\\a"), {{10, OpWrite, 0, 1}});
    ChangesDb changes;
    // The results do not matter here. A query left unfinished would keep SQLite's shared lock and
    // make the exclusive lock below fail.
    changes.GetChangedFiles(20);
    changes.GetLastChangeTime(kDevice, wxS("\\a"));
    changes.GetFileChanges(kDevice, wxS("\\a"), 20);
    // Another process can take the file for writing while the reader stays open.
    SqliteLockHolder holder(JournalFile(), "BEGIN EXCLUSIVE;");
    EXPECT_TRUE(holder.IsLocked());
}

TEST_F(ChangesDbTest, ReaderOfAFileWithoutTheJournalStaysClosed)
{
    // SQLite takes an empty file for a database without tables, so what is missing here is the
    // journal, not a readable file.
    root.WriteFile("var/lib/vantor/changes.dat", "");
    ChangesDb changes;
    EXPECT_TRUE(changes.GetChangedFiles(20).empty());
    EXPECT_EQ(changes.GetLastChangeTime(kDevice, wxS("\\a")), -1);
    EXPECT_NE(log.text.find("Failed to get changed files (14: "), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("Failed to get mtime from filter (14: "), std::string::npos) << log.text;
}

TEST_F(ChangesDbTest, ReaderOfADamagedFileLogsAndStaysClosed)
{
    root.WriteFile("var/lib/vantor/changes.dat", std::string(4096, 'x'));
    ChangesDb changes;
    EXPECT_TRUE(changes.GetCreatedDirectories(20).empty());
    EXPECT_NE(log.text.find("Unable to open changed db: "), std::string::npos) << log.text;
    // The contents must match byte for byte, as another process may own the journal.
    EXPECT_EQ(root.ReadFile("var/lib/vantor/changes.dat"), std::string(4096, 'x')) << "a reader never repairs";
}

} // namespace
