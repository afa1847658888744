/*
 * Writes the backup schedule to the "scheduling" section and tells whether each value may be
 * changed. Setters of the scheduled interval, time and day store the value and then reset the last
 * scheduled backup; those of the automatic settings only store.
 */
#include "client/settings/schedule_accessors.h"

#include "runtime/settings/settings_section.h"

namespace {

SettingsSection& Scheduling()
{
    return GetSchedulingSection();
}

void SetInt(const wchar_t* name, int value)
{
    SettingsSection& scheduling = Scheduling();
    scheduling.SetInt(scheduling.GetMachineKey(), name, value);
}

bool Forced(const wchar_t* name)
{
    return Scheduling().IsForced(name);
}

bool ReadOnly()
{
    return Scheduling().IsReadOnly();
}

void RestartSchedule()
{
    // The cast selects the time_t constructor; a bare 0 would fit several wxDateTime constructors.
    SetLastScheduledBackup(wxDateTime(static_cast<time_t>(0)));
}

} // namespace

void SetAutomatic(bool automatic)
{
    SetInt(L"automatic", automatic);
}

bool IsAutomaticForced()
{
    return Forced(L"automatic");
}

bool IsAutomaticReadOnly()
{
    return ReadOnly();
}

void SetAutomaticInterval(int minutes)
{
    SetInt(L"automatic_interval", minutes);
}

bool IsAutomaticIntervalForced()
{
    return Forced(L"automatic_interval");
}

bool IsAutomaticIntervalReadOnly()
{
    return ReadOnly();
}

void SetAutomaticMinIdle(std::int64_t minutes)
{
    Scheduling().SetInt64(L"automatic_min_idle", minutes);
}

bool IsAutomaticMinIdleForced()
{
    return Forced(L"automatic_min_idle");
}

bool IsAutomaticMinIdleReadOnly()
{
    return ReadOnly();
}

void SetAutomaticMaxLoad(std::int64_t percent)
{
    Scheduling().SetInt64(L"automatic_max_load", percent);
}

bool IsAutomaticMaxLoadForced()
{
    return Forced(L"automatic_max_load");
}

bool IsAutomaticMaxLoadReadOnly()
{
    return ReadOnly();
}

void SetScheduledInterval(std::int64_t days)
{
    Scheduling().SetInt64(L"scheduled_interval", days);
    // Comes after the write, so that whoever reacts to the reset already finds the new interval.
    // It also runs when the interval is the same as before.
    RestartSchedule();
}

bool IsScheduledIntervalForced()
{
    return Forced(L"scheduled_interval");
}

bool IsScheduledIntervalReadOnly()
{
    return ReadOnly();
}

void SetScheduledTime(const wxDateTime& time)
{
    // The fixed pattern keeps the stored text independent of the user's locale: five past nine in
    // the evening is "21:05:00". The date part is dropped.
    SetRegistryString(Scheduling().GetMachineKey(), L"scheduled_time", time.Format(L"%H:%M:%S"));
    RestartSchedule();
}

bool IsScheduledTimeForced()
{
    return Forced(L"scheduled_time");
}

bool IsScheduledTimeReadOnly()
{
    return ReadOnly();
}

void SetScheduledDay(int day)
{
    SetInt(L"scheduled_day", day);
    RestartSchedule();
}

bool IsScheduledDayForced()
{
    return Forced(L"scheduled_day");
}

bool IsScheduledDayReadOnly()
{
    return ReadOnly();
}
