/*
 * Reads the backup schedule from two lazily created sections and works out when the next scheduled
 * backup is due. GetNextScheduledBackup gathers the stored values and the clock and hands them to
 * ComputeNextScheduledBackup, which reads no settings itself and so can be run with fixed times. A
 * time stored by SetLastScheduledBackup is the starting point of the next computation.
 */
#include "runtime/settings/scheduling_keys.h"

#include "runtime/settings/process_section.h"
#include "runtime/settings/typed_settings.h"

namespace {

// The constexpr constructor makes this constant-initialised, so no other static initialiser can
// find it unbuilt.
ProcessSection schedulingSection(L"scheduling");
// The scheduler's own object over the "state" key, with caches of its own.
ProcessSection schedulerStateSection(L"state");

SettingsSection& Scheduling()
{
    return schedulingSection.Get();
}

SettingsSection& SchedulerState()
{
    return schedulerStateSection.Get();
}

const wxDateTime timeZero(static_cast<time_t>(0));

constexpr std::int64_t millisecondsPerDay = 86400000;

} // namespace

void InitSchedulingSettings()
{
    schedulingSection.Get();
    schedulerStateSection.Get();
}

SettingsSection& GetSchedulingSection()
{
    return Scheduling();
}

bool GetAutomatic()
{
    return Scheduling().GetBool(L"automatic", true);
}

int GetAutomaticInterval()
{
    return Scheduling().GetIntForUser(L"automatic_interval", 1440, false);
}

std::int64_t GetAutomaticMinIdle()
{
    return GetInt64Setting(Scheduling(), L"automatic_min_idle", 30);
}

std::int64_t GetAutomaticMaxLoad()
{
    return GetInt64Setting(Scheduling(), L"automatic_max_load", 60);
}

std::int64_t GetScheduledInterval()
{
    return GetInt64Setting(Scheduling(), L"scheduled_interval", 1);
}

wxDateTime GetScheduledTime()
{
    const wxString text = Scheduling().GetString(L"scheduled_time", L"00:00:00");
    wxDateTime time = wxDateTime::Today();
    wxString::const_iterator end;
    // The whole text must be consumed: "02:30x" leaves end before the x and gives midnight. Today
    // is asked for again because the parse may already have changed time.
    if (!time.ParseTime(text, &end) || end != text.end())
        return wxDateTime::Today();
    return time;
}

int GetScheduledDay()
{
    const int day = Scheduling().GetIntForUser(L"scheduled_day", 0, false);
    return day >= 0 && day <= 6 ? day : 0;
}

wxDateTime GetLastScheduledBackup()
{
    return GetDateSetting(SchedulerState(), L"last_scheduled_backup", timeZero);
}

bool SetLastScheduledBackup(const wxDateTime& time)
{
    return SetDateSetting(SchedulerState(), L"last_scheduled_backup", time);
}

wxDateTime GetLastUnscheduledBackup()
{
    return GetDateSetting(SchedulerState(), L"last_unscheduled_backup", timeZero);
}

bool SetLastUnscheduledBackup(const wxDateTime& time)
{
    return SetDateSetting(SchedulerState(), L"last_unscheduled_backup", time);
}

wxDateTime GetNextScheduledBackup()
{
    return ComputeNextScheduledBackup(GetLastScheduledBackup(), GetScheduledTime(),
                                      static_cast<std::int32_t>(GetScheduledInterval()), GetScheduledDay(),
                                      wxDateTime::Now());
}

wxDateTime ComputeNextScheduledBackup(const wxDateTime& lastBackup, const wxDateTime& scheduledTime,
                                      std::int32_t intervalDays, int scheduledDay, const wxDateTime& now)
{
    // Stepping by a negative number of days would never reach now.
    if (intervalDays < 0 && intervalDays % 7 != 0)
        intervalDays = 1;
    wxDateTime notBefore = now;
    notBefore.SetSecond(0).SetMillisecond(0);

    // Elapsed time, not calendar fields.
    wxDateTime due = lastBackup.GetDateOnly() + wxTimeSpan::Milliseconds(intervalDays * millisecondsPerDay) +
                     wxTimeSpan(scheduledTime.GetHour(), scheduledTime.GetMinute(), scheduledTime.GetSecond());
    // With no earlier backup, due was counted from the epoch, so only its time of day is kept and
    // put on today's date. For 02:00 with now at 10:15, today 02:00 has passed and the loop gives
    // tomorrow 02:00.
    if (lastBackup.GetValue() == 0) {
        due = wxDateTime(notBefore.GetDay(), notBefore.GetMonth(), notBefore.GetYear(), due.GetHour(),
                         due.GetMinute(), due.GetSecond(), due.GetMillisecond());
        while (due < notBefore)
            due += wxTimeSpan::Milliseconds(millisecondsPerDay);
    }

    // An interval of 0 takes the weekly path, so this loop never steps by nothing. With 3 days, a
    // last backup on the 1st, 02:00 scheduled and now the 10th at 10:00, due goes 4th, 7th, 10th,
    // 13th.
    if (intervalDays % 7 != 0) {
        while (due < notBefore)
            due += wxTimeSpan::Milliseconds(intervalDays * millisecondsPerDay);
        return due;
    }
    if (due.GetWeekDay() != scheduledDay)
        due.SetToWeekDayInSameWeek(static_cast<wxDateTime::WeekDay>(scheduledDay), wxDateTime::Monday_First);
    // The weekday move can go backwards. With 7 days, a last backup on Wednesday the 1st and
    // scheduledDay 1, due goes from Wednesday the 8th to Monday the 6th; if now is Tuesday the
    // 7th, this loop gives Monday the 13th.
    while (due < notBefore)
        due += wxTimeSpan::Weeks(1);
    return due;
}
