// Typed accessors of the "scheduling" settings (automatic backups when the
// machine is idle, scheduled backups at a time of day every so many days or
// on a weekday), the times of the last backups of each kind (kept in the
// "state" section through a section object of the scheduler's own), and
// the due time of the next scheduled backup. The scheduler reads them every
// time it checks whether a backup is due; the configuration merge writes
// the time of the last scheduled backup.
//
// Getters never fail: an absent or unreadable value gives the default.
// InitSchedulingSettings creates both sections at start-up (on first use
// otherwise); DeleteSettingsSections (runtime/settings/process_section.h)
// frees them at exit.
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include <wx/datetime.h>

#include <cstdint>

class SettingsSection;

// Creates the process-wide "scheduling" section and the scheduler's own
// "state" section; later calls do nothing.
void InitSchedulingSettings();
// The process-wide "scheduling" section, for the desktop programs' own accessors.
SettingsSection& GetSchedulingSection();

// Automatic (idle-time) backups are on; default true.
bool GetAutomatic();
// Minutes between automatic backups; default 1440.
int GetAutomaticInterval();
// Minutes of idle time required; default 30.
std::int64_t GetAutomaticMinIdle();
// Processor-load ceiling for automatic backups; default 60.
std::int64_t GetAutomaticMaxLoad();
// Days between scheduled backups; a multiple of 7 (0 included) makes the
// schedule weekly. Default 1.
std::int64_t GetScheduledInterval();
// Today at the stored time of day ("00:00:00" by default, hours and minutes
// alone accepted); a text that is no time of day gives midnight.
wxDateTime GetScheduledTime();
// Weekday of weekly backups, 0 Sunday to 6 Saturday; any other value gives 0.
int GetScheduledDay();

// Starts of the last scheduled and the last other backup; the time value 0
// when none is recorded.
wxDateTime GetLastScheduledBackup();
bool SetLastScheduledBackup(const wxDateTime& time);
wxDateTime GetLastUnscheduledBackup();
bool SetLastUnscheduledBackup(const wxDateTime& time);

// The due time of the next scheduled backup, not before the current minute.
wxDateTime GetNextScheduledBackup();

// The computation behind GetNextScheduledBackup, from the values it reads
// and now (local time, its seconds dropped): the day of the last backup
// (or today when none, lastBackup being the time value 0) at the scheduled
// time of day, moved on by the interval in days until not before now. A
// weekly interval moves it to scheduledDay within its Monday-to-Sunday week
// and on by whole weeks. An interval below 0 that is not a whole number of
// weeks counts as 1 day, which can still reach now.
wxDateTime ComputeNextScheduledBackup(const wxDateTime& lastBackup, const wxDateTime& scheduledTime,
                                      std::int32_t intervalDays, int scheduledDay, const wxDateTime& now);
