/*
 * Checks how an upload rate is chosen from a throttle schedule, a share of the measured bandwidth
 * and a speed cap, and when the next scheduled backup falls due. Pure functions get literal times;
 * tests of stored settings write the machine keys first and then call the code that reads them.
 * Each rate comes with a window end, and UploadRateLimit keeps its answer up to that moment unless
 * a watched input changes. Where one limit object serves several calls, the order of the writes
 * and calls is therefore part of the test.
 */
#include "runtime/settings/scheduling_keys.h"
#include "runtime/settings/upload_rate.h"
#include "tests/runtime/settings_fixture.h"

#include <climits>

namespace {

// Dates below lie away from daylight-saving changes of common time zones.
const wxDateTime noon = LocalTime(2024, 7, 10, 12, 0);

// Both ends of a line belong to its window, so each next line starts one second later. 28800 is
// 08:00 and 64800 is 18:00: the limit of 500000 holds from 08:00:01 up to and including 18:00:00.
const wchar_t* const workingDays = L"0:28800:-1\n28801:64800:500000\n64801:86400:-1";

class UploadRateTest : public SettingsTest {
protected:
    // Paths need the branding library, which SetUp loads.
    void SetUp() override
    {
        // The base has to run first: MachineKey builds its paths from what it loads.
        SettingsTest::SetUp();
        options = MachineKey(L"options");
        cache = MachineKey(L"cache");
    }

    wxString options, cache;

    // Values not given stay absent.
    struct Settings {
        const wchar_t* throttle = nullptr;
        // -1000 marks the factor as not given. 0 cannot do so, because a factor of 0 is a real
        // setting that gives a rate of 0. A case that wanted to store -1000 itself could not be
        // written with this struct.
        long quibFactor = -1000;
        const wchar_t* bandwidth = nullptr;
        const wchar_t* speedCap = nullptr;
    };

    // Brings all four values to the state of the case, erasing the ones not given. Without the
    // erasing, a value written by an earlier case of the same loop would still be there and change
    // the result. Absent and empty must also stay apart: a null pointer erases the value, while
    // L"" writes an empty one.
    void Store(const Settings& settings)
    {
        settings.throttle ? Write(options, L"throttle", settings.throttle) : Erase(options, L"throttle");
        settings.quibFactor != -1000 ? Write(options, L"quibfactor", settings.quibFactor)
                                     : Erase(options, L"quibfactor");
        settings.bandwidth ? Write(cache, L"bandwidth", settings.bandwidth) : Erase(cache, L"bandwidth");
        settings.speedCap ? Write(options, L"speedcap", settings.speedCap) : Erase(options, L"speedcap");
    }
};

TEST(ThrottleWindow, FirstMatchingLineGivesRateAndWindowEnd)
{
    // The end is the midnight of the given day plus the end second of the matching line, not the
    // given time plus a remainder: second 50000 gives 13:53:20, and second 28801 of the working
    // days still gives 18:00 although the time passed in is noon. An end of 86400 is the next
    // midnight. With no match the rate is -1 and the end lies 15 seconds after the time passed in.
    const struct {
        const wchar_t* throttle;
        int second;
        int rate;
        wxDateTime windowEnd;
    } cases[] = {
        {L"0:86400:-1", 43200, -1, LocalTime(2024, 7, 11, 0, 0)},
        {L"0:86399:7", 43200, 7, LocalTime(2024, 7, 10, 23, 59, 59)},
        {L"", 43200, -1, noon + wxTimeSpan::Seconds(15)},
        {L"\n\n0:86400:0\n", 43200, 0, LocalTime(2024, 7, 11, 0, 0)},
        {workingDays, 43200, 500000, LocalTime(2024, 7, 10, 18, 0)},
        {workingDays, 28801, 500000, LocalTime(2024, 7, 10, 18, 0)},
        {workingDays, 64800, 500000, LocalTime(2024, 7, 10, 18, 0)},
        {workingDays, 64801, -1, LocalTime(2024, 7, 11, 0, 0)},
        {workingDays, 3600, -1, LocalTime(2024, 7, 10, 8, 0)},
        {L"100:200:5\n300:400:6", 250, -1, noon + wxTimeSpan::Seconds(15)},
        {L"0:50000:1\n0:86400:2", 43200, 1, LocalTime(2024, 7, 10, 13, 53, 20)},
        {L"0:86400:3 anything after", 43200, 3, LocalTime(2024, 7, 11, 0, 0)},
        {L"0:86400:3\r", 43200, 3, LocalTime(2024, 7, 11, 0, 0)},
        {L" +0: 86400:-4", 43200, -4, LocalTime(2024, 7, 11, 0, 0)},
        // Whatever follows a line that is not three numbers is not looked at.
        {L"8:00-18:00\n0:86400:9", 43200, -1, noon + wxTimeSpan::Seconds(15)},
        {L"0:86400\n0:86400:9", 43200, -1, noon + wxTimeSpan::Seconds(15)},
        {L"0 :86400:9", 43200, -1, noon + wxTimeSpan::Seconds(15)},
        {L"0:86400:99999999999", 43200, -1, noon + wxTimeSpan::Seconds(15)},
    };
    for (const auto& entry : cases) {
        // Goes in as the current time and comes back as the window's end, so it must be set to
        // noon again for each case.
        wxDateTime windowEnd = noon;
        EXPECT_EQ(FindThrottleWindow(windowEnd, entry.second, entry.throttle), entry.rate)
            << entry.throttle << " at " << entry.second;
        EXPECT_EQ(Text(windowEnd), Text(entry.windowEnd)) << entry.throttle << " at " << entry.second;
    }
}

TEST_F(UploadRateTest, SchedulesAgreeWhenEverySecondHasTheSameRate)
{
    // Schedules are compared by their effect, not their text. In the second pair both lines hold
    // second 3600, the first one wins with 5, and the rest is -1 just as if no line matched. A
    // window whose start lies after its end matches nothing, seconds past 86400 do not count, and
    // a rate too large to read leaves its line unmatched, which is again -1. No limit and a limit
    // of 1048576 differ, though that is also the default cap.
    const struct {
        const wchar_t* first;
        const wchar_t* second;
        bool same;
    } cases[] = {
        {L"0:86400:-1", L"letters", true},
        {L"0:3600:5\n3600:86400:-1", L"0:3600:5", true},
        {L"0:21600:5\n21600:79200:-1\n79200:86400:5\n0:1:1", L"0:21600:5\n21600:79200:-1\n79200:86400:5", true},
        // The last second of a window, and the one after it.
        {L"0:3600:5", L"0:3599:5", false},
        {L"0:3600:5", L"0:3601:5", false},
        {L"7200:3600:5", L"0:86400:-1", true},
        {L"0:90000:5", L"0:86400:5", true},
        {L"3600:7200:-1", L"3600:7200:1048576", false},
        {L"0:86400:4294967296", L"0:86400:-1", true},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(HaveSameThrottleLimits(entry.first, entry.second), entry.same) << entry.first << " | " << entry.second;
}

TEST_F(UploadRateTest, QuibFactorScheduleSharesTheBandwidth)
{
    // The share is bandwidth times factor over 100, rounded down: 33 percent of 1001 is 330. If
    // the bandwidth is absent or 0 the speed cap takes its place, 1048576 by default, hence 524288
    // for half of it. A factor of 0 gives a schedule with rate 0, whereas 250 gives no schedule at
    // all. In the last case 99 times the bandwidth would not even fit 64 bits, so the result must
    // be bounded without wrapping on the way.
    const struct {
        Settings settings;
        const wchar_t* throttle;
    } cases[] = {
        {{}, L""},
        {{.quibFactor = 50, .bandwidth = L"2000000"}, L"0:86400:1000000"},
        {{.quibFactor = 50}, L"0:86400:524288"},
        {{.quibFactor = 50, .bandwidth = L"0"}, L"0:86400:524288"},
        {{.quibFactor = 50, .bandwidth = L"0", .speedCap = L"3000"}, L"0:86400:1500"},
        {{.quibFactor = 33, .bandwidth = L"1001"}, L"0:86400:330"},
        {{.quibFactor = 0, .bandwidth = L"2000000"}, L"0:86400:0"},
        {{.quibFactor = 250, .bandwidth = L"2000000"}, L""},
        // Nothing measured and no cap: no bound to take a share of.
        {{.quibFactor = 50, .bandwidth = L"0", .speedCap = L"-1"}, L""},
        // Shares beyond 32 bits stay the highest rate, not a wrapped one.
        {{.quibFactor = 50, .bandwidth = L"10000000000"}, L"0:86400:2147483647"},
        {{.quibFactor = 99, .bandwidth = L"9223372036854775807"}, L"0:86400:2147483647"},
    };
    for (const auto& entry : cases) {
        Store(entry.settings);
        EXPECT_EQ(BuildQuibFactorThrottle(), entry.throttle) << entry.throttle;
    }
}

TEST_F(UploadRateTest, LimitIsTheLowerOfScheduleAndShareUnderTheCap)
{
    // The share lowers the rate only while the user is active, but its window end counts either
    // way. That is why the working days alone are looked at again after 15 seconds, while with a
    // factor of 50 they hold until 18:00. An absent throttle does not shorten the share's window;
    // a present one that matches nothing brings the end down to 15 seconds. For a bandwidth of
    // 600000 the share is 300000, below the schedule's 500000. -1 means unlimited, so it never
    // counts as the lower rate.
    const struct {
        Settings settings;
        bool active;
        wxDateTime now;
        int rate;
        wxDateTime windowEnd;
    } cases[] = {
        // No schedule: no limit but the speed cap. Without a share its empty
        // schedule matches nothing, so the limit is looked at again soon.
        {{}, false, noon, 1048576, noon + wxTimeSpan::Seconds(15)},
        {{}, true, noon, 1048576, noon + wxTimeSpan::Seconds(15)},
        // A present empty schedule matches nothing either.
        {{.throttle = L""}, false, noon, 1048576, noon + wxTimeSpan::Seconds(15)},
        {{.throttle = L"", .speedCap = L"-1"}, false, noon, -1, noon + wxTimeSpan::Seconds(15)},
        {{.throttle = workingDays}, false, noon, 500000, noon + wxTimeSpan::Seconds(15)},
        {{.throttle = workingDays, .quibFactor = 50}, false, noon, 500000, LocalTime(2024, 7, 10, 18, 0)},
        {{.throttle = workingDays, .quibFactor = 50}, false, LocalTime(2024, 7, 10, 18, 0, 1), 1048576,
         LocalTime(2024, 7, 11, 0, 0)},
        {{.throttle = L"junk\n0:86400:1000"}, false, noon, 1048576, noon + wxTimeSpan::Seconds(15)},
        {{.quibFactor = 50, .bandwidth = L"2000000"}, true, noon, 1000000, LocalTime(2024, 7, 11, 0, 0)},
        {{.quibFactor = 50, .bandwidth = L"2000000"}, false, noon, 1048576, LocalTime(2024, 7, 11, 0, 0)},
        {{.quibFactor = 50, .bandwidth = L"0"}, true, noon, 524288, LocalTime(2024, 7, 11, 0, 0)},
        // The lower of schedule and share, the earlier of their ends.
        {{.throttle = workingDays, .quibFactor = 50, .bandwidth = L"600000"}, true, noon, 300000,
         LocalTime(2024, 7, 10, 18, 0)},
        {{.throttle = workingDays, .quibFactor = 50, .bandwidth = L"2000000", .speedCap = L"-1"}, true, noon, 500000,
         LocalTime(2024, 7, 10, 18, 0)},
        {{.throttle = L"0:86400:0", .quibFactor = 50, .bandwidth = L"2000000"}, true, noon, 0,
         LocalTime(2024, 7, 11, 0, 0)},
        {{.throttle = L"0:86400:-1", .quibFactor = 50, .bandwidth = L"2000000", .speedCap = L"-1"}, true, noon,
         1000000, LocalTime(2024, 7, 11, 0, 0)},
        {{.speedCap = L"-1"}, false, noon, -1, noon + wxTimeSpan::Seconds(15)},
        {{.speedCap = L"0"}, false, noon, 0, noon + wxTimeSpan::Seconds(15)},
        {{.throttle = L"0:86400:2000000", .speedCap = L"1500000"}, false, noon, 1500000,
         noon + wxTimeSpan::Seconds(15)},
        {{.speedCap = L"10000000000"}, false, noon, INT_MAX, noon + wxTimeSpan::Seconds(15)},
    };
    for (size_t index = 0; index < std::size(cases); ++index) {
        const auto& entry = cases[index];
        Store(entry.settings);
        // A new object for each case, since one that had answered before could still hold the rate
        // of the previous case.
        UploadRateLimit limit;
        EXPECT_EQ(limit.Get(entry.active, entry.now), entry.rate) << "case " << index;
        EXPECT_EQ(Text(limit.GetWindowEnd()), Text(entry.windowEnd)) << "case " << index;
    }
}

TEST_F(UploadRateTest, StoredRateHoldsUntilItsWindowEndsOrTheInputsChange)
{
    // The factor is needed even though the user is inactive: without it the window would end 15
    // seconds after noon, and the stored rate could not be watched until 18:00.
    Store({.throttle = workingDays, .quibFactor = 50});
    UploadRateLimit limit;
    ASSERT_EQ(limit.Get(false, noon), 500000);
    ASSERT_EQ(Text(limit.GetWindowEnd()), L"2024-07-10 18:00:00");

    // The cap is not an input: its change waits for the window's end.
    Write(options, L"speedcap", L"100");
    // The last second before the end still gives the stored 500000, although the cap is already
    // 100.
    EXPECT_EQ(limit.Get(false, LocalTime(2024, 7, 10, 17, 59, 59)), 500000);
    // The end itself no longer belongs to the stored answer. Second 64800 still matches the 500000
    // line, but the limit is worked out afresh and the new cap of 100 wins.
    EXPECT_EQ(limit.Get(false, LocalTime(2024, 7, 10, 18, 0)), 100);
    Write(options, L"speedcap", L"-1");
    // One second on, the third line applies with -1, and the cap is now -1 as well, so nothing
    // limits the rate.
    EXPECT_EQ(limit.Get(false, LocalTime(2024, 7, 10, 18, 0, 1)), -1);

    // A schedule change is seen at once, and so is the user becoming active
    // while a share applies.
    Write(options, L"throttle", L"0:86400:700000");
    EXPECT_EQ(limit.Get(false, LocalTime(2024, 7, 10, 18, 0, 2)), 700000);
    Write(options, L"quibfactor", 10L);
    Write(cache, L"bandwidth", L"1000000");
    // The new factor and bandwidth make a share of 100000, but the user is inactive, so the
    // schedule's 700000 stays. The next call differs in the active flag and gets the share.
    EXPECT_EQ(limit.Get(false, LocalTime(2024, 7, 10, 18, 0, 3)), 700000);
    EXPECT_EQ(limit.Get(true, LocalTime(2024, 7, 10, 18, 0, 4)), 100000);
    // A new measured bandwidth changes the share.
    Write(cache, L"bandwidth", L"3000000");
    EXPECT_EQ(limit.Get(true, LocalTime(2024, 7, 10, 18, 0, 5)), 300000);

    // A line that does not read: looked at again 15 seconds later.
    Write(options, L"throttle", L"junk\n0:86400:1000");
    // The changed schedule forces a new answer although the time passed in goes back to noon. The
    // share does not apply to an inactive user and the cap is still -1, so the result is
    // unlimited.
    EXPECT_EQ(limit.Get(false, noon), -1);
    EXPECT_EQ(Text(limit.GetWindowEnd()), L"2024-07-10 12:00:15");
    Write(options, L"speedcap", L"42");
    // At 14 seconds the new cap is not yet seen; at 15 the window has ended and it is.
    EXPECT_EQ(limit.Get(false, noon + wxTimeSpan::Seconds(14)), -1);
    EXPECT_EQ(limit.Get(false, noon + wxTimeSpan::Seconds(15)), 42);
}

TEST_F(UploadRateTest, ProcessLimitUsesTheCurrentTime)
{
    // The window covers the whole day and the rate lies below the default cap of 1048576, so the
    // result does not depend on when the test runs.
    Store({.throttle = L"0:86400:123456"});
    EXPECT_EQ(GetUploadRateLimit(false), 123456);
}

TEST(NextScheduledBackup, Vectors)
{
    // Time zero stands for no backup so far, the same value the getters return for an absent or
    // unreadable time.
    const wxDateTime none(static_cast<time_t>(0));
    // Lends only its time of day; its date in 2000 must not show up in a due time.
    const wxDateTime twoAm = LocalTime(2000, 1, 1, 2, 0);
    // Intervals that are whole multiples of 7, 0 included, go by the weekday, with 0 as Sunday and
    // 3 as Wednesday; the others count days from the last backup and ignore the weekday. The
    // 14-day case shows the step: after July 3 the candidate of July 17 has passed by the 18th,
    // and one week more gives July 24, where a step of 14 days would give July 31. INT_MIN is no
    // multiple of 7 and has no positive counterpart in int, so it cannot simply be negated.
    const struct {
        const char* what;
        wxDateTime last;
        int interval;
        int day;
        wxDateTime now;
        wxDateTime due;
    } cases[] = {
        {"no last backup, after the time", none, 1, 0, LocalTime(2024, 7, 10, 14, 30),
         LocalTime(2024, 7, 11, 2, 0)},
        {"no last backup, seconds of now ignored", none, 1, 0, LocalTime(2024, 7, 10, 1, 59, 30),
         LocalTime(2024, 7, 10, 2, 0)},
        {"no last backup, due this minute", none, 1, 0, LocalTime(2024, 7, 10, 2, 0, 45),
         LocalTime(2024, 7, 10, 2, 0)},
        {"every 2 days, first candidate", LocalTime(2024, 3, 4, 2, 5, 17), 2, 0, LocalTime(2024, 3, 5, 10, 0),
         LocalTime(2024, 3, 6, 2, 0)},
        {"every 2 days, stepped on", LocalTime(2024, 3, 4, 2, 5, 17), 2, 0, LocalTime(2024, 3, 7, 12, 0),
         LocalTime(2024, 3, 8, 2, 0)},
        {"weekly on Wednesday after a Friday", LocalTime(2024, 7, 5, 10, 0), 7, 3, LocalTime(2024, 7, 8, 9, 0),
         LocalTime(2024, 7, 10, 2, 0)},
        {"weekly on Wednesday, whole weeks on", LocalTime(2024, 7, 5, 10, 0), 7, 3, LocalTime(2024, 7, 16, 9, 0),
         LocalTime(2024, 7, 17, 2, 0)},
        {"weekly on Sunday after a Monday", LocalTime(2024, 7, 1, 10, 0), 7, 0, LocalTime(2024, 7, 8, 9, 0),
         LocalTime(2024, 7, 14, 2, 0)},
        {"interval 0 is weekly", LocalTime(2024, 7, 1, 5, 0), 0, 3, LocalTime(2024, 7, 2, 12, 0),
         LocalTime(2024, 7, 3, 2, 0)},
        {"14 days steps by one week", LocalTime(2024, 7, 3, 5, 0), 14, 3, LocalTime(2024, 7, 18, 12, 0),
         LocalTime(2024, 7, 24, 2, 0)},
        {"-7 days is weekly", LocalTime(2024, 7, 17, 5, 0), -7, 3, LocalTime(2024, 7, 18, 12, 0),
         LocalTime(2024, 7, 24, 2, 0)},
        {"-3 days counts as 1", LocalTime(2024, 3, 4, 2, 5, 17), -3, 0, LocalTime(2024, 3, 7, 12, 0),
         LocalTime(2024, 3, 8, 2, 0)},
        {"INT_MIN days counts as 1", LocalTime(2024, 3, 4, 2, 5, 17), INT_MIN, 0, LocalTime(2024, 3, 4, 12, 0),
         LocalTime(2024, 3, 5, 2, 0)},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(Text(ComputeNextScheduledBackup(entry.last, twoAm, entry.interval, entry.day, entry.now)),
                  Text(entry.due))
            << entry.what;
}

class SchedulingKeysTest : public SettingsTest {
protected:
    // Paths need the branding library, which SetUp loads.
    void SetUp() override
    {
        // As in the upload rate tests, the base comes first because the key paths depend on it.
        SettingsTest::SetUp();
        scheduling = MachineKey(L"scheduling");
        state = MachineKey(L"state");
    }

    wxString scheduling, state;
};

TEST_F(SchedulingKeysTest, DefaultsAndUnreadableValues)
{
    // Nothing has been written yet, so these are the values used when a setting is absent. The
    // default time is midnight, given as today's date at 00:00.
    EXPECT_TRUE(GetAutomatic());
    EXPECT_EQ(GetAutomaticInterval(), 1440);
    EXPECT_EQ(GetAutomaticMinIdle(), 30);
    EXPECT_EQ(GetAutomaticMaxLoad(), 60);
    EXPECT_EQ(GetScheduledInterval(), 1);
    EXPECT_EQ(Text(GetScheduledTime()), Text(wxDateTime::Today()));
    EXPECT_EQ(GetScheduledDay(), 0);
    EXPECT_EQ(GetLastScheduledBackup().GetValue(), 0);
    EXPECT_EQ(GetLastUnscheduledBackup().GetValue(), 0);

    // An empty text is present but holds no number, and reads as the default of 1.
    Write(scheduling, L"scheduled_interval", L"");
    EXPECT_EQ(GetScheduledInterval(), 1);
    Write(scheduling, L"automatic_min_idle", L"45");
    EXPECT_EQ(GetAutomaticMinIdle(), 45);

    // Only 0 to 6 are weekdays; a value outside falls back to 0 instead of being clamped or
    // wrapped, so 9 gives neither 6 nor 2.
    const struct {
        long stored;
        int day;
    } days[] = {{9, 0}, {-1, 0}, {6, 6}, {3, 3}};
    for (const auto& entry : days) {
        Write(scheduling, L"scheduled_day", entry.stored);
        EXPECT_EQ(GetScheduledDay(), entry.day) << entry.stored;
    }

    // Seconds may be left out and the hour may have one digit. A text that is no time of day, such
    // as 25:00:00, gives midnight.
    const struct {
        const wchar_t* stored;
        const char* timeOfDay;
    } times[] = {
        {L"02:30:15", "02:30:15"}, {L"14:30", "14:30:00"},  {L"7:05:00", "07:05:00"},
        {L"bedtime", "00:00:00"},  {L"25:00:00", "00:00:00"}, {L"", "00:00:00"},
    };
    for (const auto& entry : times) {
        Write(scheduling, L"scheduled_time", entry.stored);
        const wxDateTime time = GetScheduledTime();
        EXPECT_EQ(time.Format(L"%H:%M:%S"), entry.timeOfDay) << entry.stored;
        // The stored text has no date, so the result carries today's; users of the setting should
        // take only the time of day from it.
        EXPECT_EQ(time.GetDateOnly(), wxDateTime::Today()) << entry.stored;
        EXPECT_EQ(time.GetMillisecond(), 0) << entry.stored;
    }
}

TEST_F(SchedulingKeysTest, LastBackupTimesAreLocalText)
{
    ASSERT_TRUE(SetLastScheduledBackup(LocalTime(2024, 3, 4, 2, 5, 17)));
    ASSERT_TRUE(SetLastUnscheduledBackup(LocalTime(2024, 3, 5, 6, 7, 8)));
    EXPECT_EQ(ReadText(state, L"last_scheduled_backup"), L"2024-03-04 02:05:17");
    EXPECT_EQ(ReadText(state, L"last_unscheduled_backup"), L"2024-03-05 06:07:08");
    EXPECT_EQ(Text(GetLastScheduledBackup()), L"2024-03-04 02:05:17");
    EXPECT_EQ(Text(GetLastUnscheduledBackup()), L"2024-03-05 06:07:08");
    // A damaged text reads as no last backup rather than as an invalid date.
    Write(state, L"last_scheduled_backup", L"not a date");
    EXPECT_EQ(GetLastScheduledBackup().GetValue(), 0);
}

TEST_F(SchedulingKeysTest, NextBackupFromStoredSettingsIsNotBeforeThisMinute)
{
    // A negative interval that is no whole number of weeks steps by days.
    Write(scheduling, L"scheduled_interval", L"-3");
    Write(scheduling, L"scheduled_time", L"03:00:00");
    // With the last backup 30 days back, many candidates have passed and the due time must be
    // stepped on to the present.
    ASSERT_TRUE(SetLastScheduledBackup(wxDateTime::Now() - wxTimeSpan::Days(30)));
    // Taken before the call, so that a minute that turns in between can only move the due time
    // later and the lower bound still holds. The seconds are dropped because a backup due this
    // minute is still due: at 03:00:45 the answer may be 03:00:00 today.
    wxDateTime thisMinute = wxDateTime::Now();
    thisMinute.SetSecond(0).SetMillisecond(0);
    const wxDateTime due = GetNextScheduledBackup();
    EXPECT_FALSE(due.IsEarlierThan(thisMinute)) << Text(due);
    // An interval of -3 counts as one day, so the next 03:00 lies well within two days.
    EXPECT_TRUE(due.IsEarlierThan(thisMinute + wxTimeSpan::Days(2))) << Text(due);
}

} // namespace
