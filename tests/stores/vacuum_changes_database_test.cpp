/*
 * Checks when the change journal's file is compacted and how a failure is handled. The rule is
 * tested on plain numbers; the other tests work on a real file, filled and cleared through
 * FilterLogUpdater and measured by SQLite's own page counts. Each updater lives in a block of its
 * own, so it is gone before VacuumChangesDatabase runs.
 */
#include "tests/stores/change_journal_fixture.h"

#include <string>
#include <thread>

namespace {

using VacuumChangesDatabaseTest = ChangeJournalTest;

TEST(VacuumRule, QuarterOfThePagesOrFiveMegabytesFree)
{
    struct Case {
        std::int64_t pageSize, freePages, pages;
        bool due;
    };
    // The percentage is cut to a whole number and must exceed 25; otherwise the free bytes must
    // exceed 5,242,880. With 0 pages there is nothing to divide by.
    const Case cases[] = {
        {1024, 260, 1000, true},      // 26 % free
        {1024, 259, 1000, false},     // 25900 / 1000 is 25, and 259 KiB is below 5 MiB
        {4096, 1281, 100000, true},   // 5,246,976 bytes free
        {4096, 1280, 100000, false},  // exactly 5 MiB is not more
        {1024, 30, 100, true},
        {1024, 20, 100, false},
        {1024, 0, 0, false},          // a file without pages
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(IsVacuumDue(testCase.pageSize, testCase.freePages, testCase.pages), testCase.due)
            << testCase.pageSize << " " << testCase.freePages << " " << testCase.pages;
}

TEST_F(VacuumChangesDatabaseTest, VacuumsOnlyAFileWithEnoughFreePages)
{
    {
        FilterLogUpdater updater;
        // The names are padded to 200 digits, so 400 files fill some 80,000 characters and
        // clearing them frees many pages.
        for (int file = 0; file < 400; ++file) {
            const std::int64_t id =
                updater.GetFileId(wxS("\\Device\\HarddiskVolume1"), wxString::Format("\\folder\\%0200d", file));
            ASSERT_TRUE(updater.AddEntry(id, file, OpWrite, 0, 1));
        }
    }
    const auto pageCounts = [this] {
        return SqliteOutput(JournalFile(), "PRAGMA freelist_count; PRAGMA page_count;\n");
    };
    // A few rows gone: below a quarter free, nothing happens.
    {
        FilterLogUpdater updater;
        updater.ClearFileChanges({{wxS("\\Device\\HarddiskVolume1"), wxString::Format("\\folder\\%0200d", 0)}}, 10);
    }
    const std::string fewFree = pageCounts();
    VacuumChangesDatabase();
    EXPECT_EQ(pageCounts(), fewFree);

    {
        FilterLogUpdater updater;
        updater.ClearAll();
    }
    const std::string manyFree = pageCounts();
    // The text is "free\npages\n", so it starts with "0\n" only when no page is free.
    ASSERT_NE(manyFree.substr(0, 2), "0\n");
    VacuumChangesDatabase();
    const std::string after = pageCounts();
    EXPECT_EQ(after.substr(0, 2), "0\n") << after;
    EXPECT_LT(std::stoi(after.substr(2)), std::stoi(manyFree.substr(manyFree.find('\n') + 1)));
    EXPECT_EQ(log.text.find("Failed"), std::string::npos) << log.text;
    ExpectIntegrity(JournalFile());
}

TEST_F(VacuumChangesDatabaseTest, FailureIsLoggedAndTheLockFreed)
{
    // Replaces the journal with bytes that SQLite refuses with code 26.
    root.WriteFile("var/lib/vantor/changes.dat", std::string(4096, 'x'));
    VacuumChangesDatabase();
    EXPECT_NE(log.text.find("Failed to vacuum changes database (26: "), std::string::npos) << log.text;
    // The lock is free again: a writer on another thread (which creates the
    // damaged file anew) goes ahead.
    std::thread([] { FilterLogUpdater updater; }).join();
}

} // namespace
