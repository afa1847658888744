// Conversions between the system's time scales: milliseconds since
// 1970-01-01 UTC (the base library's date-time value) and FILETIME units
// (100 ns since 1601-01-01 UTC).
#pragma once

#include <cstdint>

// The FILETIME of a date-time; the milliseconds are dropped. A negative
// value, or one of 2147483647 seconds or more, gives 1969-12-31 23:59:59 UTC.
std::uint64_t DateTimeToFileTime(std::int64_t milliseconds);

// Now as a FILETIME value.
std::uint64_t GetCurrentFileTime();

// Now in milliseconds since 1970.
std::int64_t GetCurrentTimeMs();
