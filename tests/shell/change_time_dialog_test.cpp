/*
 * Plays the user of the backup-time dialog without a screen and checks both what its controls show
 * and what it leaves in the record. A test sets the record's chosen time, hands Run a function
 * that acts on the dialog, then reads the result and the record. A chosen time of -1 stands for
 * the latest backup. The time zone is fixed before the dialog runs, since its days and hours are
 * local ones.
 */
#include "platform/desktop/window_messages.h"
#include "platform/gdi/window_backend.h"
#include "runtime/branding/branding_library.h"
#include "shell/core/change_time_dialog.h"
#include "tests/support/scoped_environment_variable.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace {

// Five hours west of UTC: the 23:30 backup of 2 April is 04:30 UTC on the
// 3rd.
constexpr std::int64_t March10 = 1773154800;     // 10:00 local
constexpr std::int64_t April2Morning = 1775134800; // 08:00 local
constexpr std::int64_t April2Night = 1775190600;   // 23:30 local
constexpr std::int64_t April20 = 1776704400;      // 12:00 local, the newest

class ChangeTimeDialog : public testing::Test {
protected:
    void SetUp() override
    {
        // The zone member has set TZ by now, as members are built before SetUp runs; tzset makes
        // the C library take it up.
        tzset();
        LoadBrandingLibrary();
        InstallWindowBackend(nullptr);
    }
    void TearDown() override
    {
        // Drops the test's function, so that no later dialog is played by it. The last test needs
        // this: it expects that there is no driver.
        SetHeadlessDialogDriver({});
        tzset();
    }

    // Runs the dialog with user playing it; its result.
    std::intptr_t Run(std::function<void(Dialog&)> user)
    {
        SetHeadlessDialogDriver(std::move(user));
        return RunChangeTimeDialog(nullptr, record);
    }

    // The times behind the list's entries, in the order shown, so that tests need not parse the
    // texts.
    static std::vector<std::int64_t> Listed(Dialog& dialog)
    {
        std::vector<std::int64_t> times;
        for (const ListEntry& entry : dialog.Control(IDC_BACKUP_TIME_LIST)->entries)
            times.push_back(entry.data);
        return times;
    }

    // POSIX counts hours west of Greenwich as positive, so this is UTC-5, and with no summer-time
    // part it holds for March and April alike.
    ScopedEnvironmentVariable zone{"TZ", "WST5"};
    // Times run from oldest to newest, and the record starts on the latest backup.
    ChangeTimeRecord record{{March10, April2Morning, April2Night, April20}, -1};
};

TEST_F(ChangeTimeDialog, AtTheLatestBackupOpensCompactAndKeepsTheLatest)
{
    EXPECT_EQ(Run([](Dialog& dialog) {
                  EXPECT_EQ(dialog.title, LoadBrandingText(1731));
                  EXPECT_TRUE(dialog.Control(IDC_LATEST_BACKUP)->checked);
                  EXPECT_FALSE(dialog.Control(IDC_CHOSEN_BACKUP)->checked);
                  // The buttons moved up to where the calendar was.
                  EXPECT_EQ(dialog.height, 238 + 36 - 215);
                  EXPECT_EQ(dialog.Control(IDOK)->place.y, 36);
                  EXPECT_FALSE(dialog.Control(IDC_BACKUP_CALENDAR)->visible);
                  EXPECT_FALSE(dialog.SelectDay(IDC_BACKUP_CALENDAR, {2026, 4, 2}));
                  EXPECT_TRUE(dialog.Click(IDOK));
              }),
              IDOK);
    // Still -1 and not the newest backup's own time: the record goes on meaning the latest.
    EXPECT_EQ(record.chosenTime, -1);
}

TEST_F(ChangeTimeDialog, DaysAndTimesAreLocal)
{
    record.chosenTime = April2Morning;
    EXPECT_EQ(Run([](Dialog& dialog) {
                  const DialogControl* calendar = dialog.Control(IDC_BACKUP_CALENDAR);
                  EXPECT_TRUE(dialog.Control(IDC_CHOSEN_BACKUP)->checked);
                  EXPECT_EQ(dialog.height, 238);
                  EXPECT_EQ(calendar->chosen, (CalendarDay{2026, 4, 2}));
                  EXPECT_EQ(Listed(dialog), (std::vector<std::int64_t>{April2Morning, April2Night}));
                  EXPECT_EQ(dialog.Control(IDC_BACKUP_TIME_LIST)->entries[1].text.substr(0, 5), L"23:30");
                  EXPECT_EQ(dialog.Control(IDC_BACKUP_TIME_LIST)->selection, 0);
                  // Bold: the 2nd and the 20th, not the UTC day of the night backup.
                  EXPECT_EQ(calendar->markedMonth, (CalendarDay{2026, 4, 1}));
                  // Bit n-1 stands for day n, so bits 1 and 19 are the 2nd and the 20th. Counted
                  // in UTC, the night backup would have set bit 2.
                  EXPECT_EQ(calendar->marks, 1u << 1 | 1u << 19);
                  EXPECT_TRUE(dialog.SelectDay(IDC_BACKUP_CALENDAR, {2026, 4, 3}));
                  // The 3rd is the night backup's day in UTC, yet it lists nothing, and with
                  // nothing to select OK is disabled.
                  EXPECT_TRUE(Listed(dialog).empty());
                  EXPECT_FALSE(dialog.Control(IDOK)->enabled);
                  EXPECT_TRUE(dialog.SelectDay(IDC_BACKUP_CALENDAR, {2026, 4, 2}));
                  EXPECT_TRUE(dialog.SelectEntry(IDC_BACKUP_TIME_LIST, 1));
                  EXPECT_TRUE(dialog.Click(IDOK));
              }),
              IDOK);
    EXPECT_EQ(record.chosenTime, April2Night);
}

TEST_F(ChangeTimeDialog, CalendarStaysFromTheOldestMonthToTheNewestBackup)
{
    record.chosenTime = April20;
    Run([](Dialog& dialog) {
        const DialogControl* calendar = dialog.Control(IDC_BACKUP_CALENDAR);
        // February is moved to 1 March, the first day of the oldest backup's month and not that
        // backup's own day. 31 March stays although it has no backup. May is moved back to 20
        // April, the newest backup's day. The marks follow the month shown: bit 9 is 10 March.
        const struct {
            CalendarDay asked, shown;
            std::uint32_t marks;
        } cases[] = {
            {{2026, 2, 10}, {2026, 3, 1}, 1u << 9},
            {{2026, 3, 31}, {2026, 3, 31}, 1u << 9},
            {{2026, 5, 1}, {2026, 4, 20}, 1u << 1 | 1u << 19},
        };
        for (const auto& day : cases) {
            EXPECT_TRUE(dialog.SelectDay(IDC_BACKUP_CALENDAR, day.asked));
            EXPECT_EQ(calendar->chosen, day.shown) << day.asked.month << "/" << day.asked.day;
            EXPECT_EQ(calendar->marks, day.marks) << day.asked.month << "/" << day.asked.day;
        }
        EXPECT_EQ(Listed(dialog), (std::vector<std::int64_t>{April20}));
    });
}

TEST_F(ChangeTimeDialog, OkWithoutAChosenTimeStaysAndCancelChangesNothing)
{
    EXPECT_EQ(Run([](Dialog& dialog) {
                  EXPECT_TRUE(dialog.Click(IDC_CHOSEN_BACKUP));
                  EXPECT_FALSE(dialog.Control(IDC_LATEST_BACKUP)->checked);
                  EXPECT_TRUE(dialog.Control(IDC_BACKUP_CALENDAR)->visible);
                  EXPECT_EQ(dialog.Control(IDOK)->place.y, 215);
                  EXPECT_TRUE(dialog.SelectDay(IDC_BACKUP_CALENDAR, {2026, 3, 10}));
                  EXPECT_EQ(Listed(dialog), (std::vector<std::int64_t>{March10}));
                  EXPECT_FALSE(dialog.Click(IDOK));
                  // Sends the command directly, past the disabled button: the dialog itself has to
                  // refuse it and stay open.
                  dialog.Send(WM_COMMAND, IDOK, 0);
                  EXPECT_FALSE(dialog.Ended());
                  EXPECT_TRUE(dialog.SelectEntry(IDC_BACKUP_TIME_LIST, 0));
                  EXPECT_TRUE(dialog.Control(IDOK)->enabled);
                  EXPECT_TRUE(dialog.Click(IDCANCEL));
              }),
              IDCANCEL);
    // An entry was selected when Cancel was clicked, so the record is written on OK alone.
    EXPECT_EQ(record.chosenTime, -1);
}

// With neither a window backend nor a driver the result is -1, distinct from both buttons.
TEST_F(ChangeTimeDialog, FailsWithNothingToShowIt)
{
    EXPECT_EQ(RunChangeTimeDialog(nullptr, record), -1);
}

} // namespace
