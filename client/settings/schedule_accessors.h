// The desktop programs' accessors of the "scheduling" settings: setters,
// forced tests (the server configuration imposes the value) and read-only
// tests (this process may not write the machine key of "scheduling"). The
// getters are those of runtime/settings/scheduling_keys.h. Every value is
// written in the machine key; a change of the scheduled interval, time or
// day also resets the time of the last scheduled backup to the time value
// 0, so the next one is computed afresh from the new schedule.
//
// Setters report nothing (see option_accessors.h).
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include "runtime/settings/scheduling_keys.h"

#include <wx/datetime.h>

#include <cstdint>

void SetAutomatic(bool automatic);
bool IsAutomaticForced();
bool IsAutomaticReadOnly();

void SetAutomaticInterval(int minutes);
bool IsAutomaticIntervalForced();
bool IsAutomaticIntervalReadOnly();

void SetAutomaticMinIdle(std::int64_t minutes);
bool IsAutomaticMinIdleForced();
bool IsAutomaticMinIdleReadOnly();

void SetAutomaticMaxLoad(std::int64_t percent);
bool IsAutomaticMaxLoadForced();
bool IsAutomaticMaxLoadReadOnly();

void SetScheduledInterval(std::int64_t days);
bool IsScheduledIntervalForced();
bool IsScheduledIntervalReadOnly();

// Stores the time of day of time as "%H:%M:%S".
void SetScheduledTime(const wxDateTime& time);
bool IsScheduledTimeForced();
bool IsScheduledTimeReadOnly();

// 0 Sunday to 6 Saturday.
void SetScheduledDay(int day);
bool IsScheduledDayForced();
bool IsScheduledDayReadOnly();
