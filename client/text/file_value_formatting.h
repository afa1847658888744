// Times and attributes of backed-up files as the file lists show them.
//
// Thread-safety: every function is safe from any thread and keeps no state.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <utility>

// The date and the time of a time in seconds since 1970 UTC, in local time
// with the user's short-date and time patterns.
std::pair<wxString, wxString> FormatLocalDateAndTime(std::int64_t time);
// templateText's two "%s" filled with FormatLocalDateAndTime; defaultText
// for the times 0 and -1.
wxString FormatUnixTime(std::int64_t time, const wxString& templateText, const wxString& defaultText);
// The branding letters (texts 1180 to 1185) of the read-only, hidden,
// system, archive, compressed and encrypted bits, in that order.
wxString FormatFileAttributes(std::uint32_t attributes);
