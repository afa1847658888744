// The time stamp that starts every log line, "%d%b%Y %H:%M:%S" in local
// time with the C locale's month names, and its parser. Writers and the
// rotation share these two, so a stamp always parses back.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <optional>

// "13Dec2026 14:05:09".
constexpr size_t kLogTimeStampLength = 18;

// Milliseconds since 1970 as "13Dec2026 14:05:09".
wxString FormatLogTimeStamp(std::int64_t millisecondsSince1970);

// Parses a stamp at the start of line; milliseconds since 1970, or nothing.
std::optional<std::int64_t> ParseLogTimeStamp(const wxString& line);
