// Durations as the desktop programs show them, with unit words from the
// branding library, singular for a count of exactly 1 and plural (the id
// after it) otherwise: minutes 1168, hours 1170, days 1172, weeks 1174,
// months of 30 days 1176.
//
// Thread-safety: every function is safe from any thread and keeps no state.
#pragma once

#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>

// The estimated time of a long operation, rounded up to what a reader
// needs: one or two adjacent units ("1 month, 2 weeks", "2 hours"); under
// an hour whole minutes rounded up to 1, 5, 10, 15, 30, 45 or an hour;
// more than 12 hours as 1 day.
wxString FormatEstimatedDuration(std::uint32_t seconds);
// The largest whole unit of days, hours and minutes; less than a minute,
// and a negative span, as 1 minute.
wxString FormatElapsedTime(std::int64_t milliseconds);
// FormatElapsedTime of the time since moment (local time); a moment in the
// future as 1 minute.
wxString FormatTimeSince(const wxDateTime& moment);
