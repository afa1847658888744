/*
 * Sends progress bar and calendar messages to a dialog built from a template in memory and
 * compares the replies with the state the controls keep. Both cases build their own Dialog from
 * the same template, with a procedure that handles nothing, so the results don't depend on one.
 * Messages address a control by its id, 3 for the bar and 4 for the calendar.
 */
#include "platform/gdi/dialog_box.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

const DialogTemplate barAndCalendar{
    7, 200, 160, {{3, DialogControlKind::ProgressBar, 5, 5, 90, 10}, {4, DialogControlKind::Calendar, 5, 20, 140, 100}}};

std::intptr_t NoProcedure(Dialog*, std::uint32_t, std::uint64_t, std::int64_t)
{
    return FALSE;
}

std::int64_t Times(SYSTEMTIME* times)
{
    return reinterpret_cast<std::int64_t>(times);
}

TEST(DialogControls, ProgressBarsKeepTheirPositionInTheirRange)
{
    Dialog dialog(barAndCalendar, NoProcedure);
    EXPECT_EQ(SendDlgItemMessageW(&dialog, 3, PBM_SETRANGE32, 0, 250), 1);
    // PBM_SETPOS answers with the position before the call: 0 at first, then 62. The 300 is cut to
    // the range's upper end, 250.
    EXPECT_EQ(SendDlgItemMessageW(&dialog, 3, PBM_SETPOS, 62, 0), 0);
    EXPECT_EQ(SendDlgItemMessageW(&dialog, 3, PBM_SETPOS, 300, 0), 62);
    EXPECT_EQ(dialog.Control(3)->position, 250);
    // The template has no control 9, so the message yields 0 and SetDlgItemTextW below fails for
    // the same id.
    EXPECT_EQ(SendDlgItemMessageW(&dialog, 9, PBM_SETPOS, 1, 0), 0);
    EXPECT_TRUE(SetDlgItemTextW(&dialog, 3, L"x"));
    EXPECT_FALSE(SetDlgItemTextW(&dialog, 9, L"x"));
}

TEST(DialogControls, CalendarsKeepTheirSelectionInTheirRangeAndMarkTheShownMonth)
{
    Dialog dialog(barAndCalendar, NoProcedure);
    SYSTEMTIME day{};
    ASSERT_TRUE(SendDlgItemMessageW(&dialog, 4, MCM_GETCURSEL, 0, Times(&day)));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(DayOfSystemTime(day), (CalendarDay{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}));

    // A range in the past moves the selection to its end.
    SYSTEMTIME range[2] = {SystemTimeOfDay({2024, 1, 1}), SystemTimeOfDay({2024, 3, 10})};
    ASSERT_TRUE(SendDlgItemMessageW(&dialog, 4, MCM_SETRANGE, GDTR_MIN | GDTR_MAX, Times(range)));
    SendDlgItemMessageW(&dialog, 4, MCM_GETCURSEL, 0, Times(&day));
    EXPECT_EQ(DayOfSystemTime(day), (CalendarDay{2024, 3, 10}));
    // A selection one day past the range's end is refused, not clamped as the range change above
    // did.
    day = SystemTimeOfDay({2024, 3, 11});
    EXPECT_FALSE(SendDlgItemMessageW(&dialog, 4, MCM_SETCURSEL, 0, Times(&day)));
    day = SystemTimeOfDay({2024, 3, 1});
    EXPECT_TRUE(SendDlgItemMessageW(&dialog, 4, MCM_SETCURSEL, 0, Times(&day)));

    // March shown with the ends of February (a leap year's) and April.
    SYSTEMTIME months[2]{};
    EXPECT_EQ(SendDlgItemMessageW(&dialog, 4, MCM_GETMONTHRANGE, GMR_DAYSTATE, Times(months)), 3);
    EXPECT_EQ(DayOfSystemTime(months[0]), (CalendarDay{2024, 2, 1}));
    EXPECT_EQ(DayOfSystemTime(months[1]), (CalendarDay{2024, 4, 30}));
    // One mask per month shown, with bit 0 for day 1: 1u << 9 marks 10 March. Only the middle
    // mask, that of the month shown in full, ends up in marks.
    const MONTHDAYSTATE masks[3] = {1, 1u << 9, 2};
    EXPECT_TRUE(SendDlgItemMessageW(&dialog, 4, MCM_SETDAYSTATE, 3, reinterpret_cast<std::int64_t>(masks)));
    EXPECT_EQ(dialog.Control(4)->markedMonth, (CalendarDay{2024, 3, 1}));
    EXPECT_EQ(dialog.Control(4)->marks, 1u << 9);
}

} // namespace
