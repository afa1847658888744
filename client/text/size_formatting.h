// Sizes and transfer rates as the desktop programs show them: a number in
// units of powers of 1024 with a unit word from the branding library
// (sizes: texts 1152 bytes to 1158 for 2^60; rates: texts 1159 to 1165,
// followed by "/s"). Numbers are written with a "." and groups of three
// digits with a ",", whatever the user's locale.
//
// Thread-safety: every function is safe from any thread and keeps no state.
#pragma once

#include <wx/string.h>

#include <cstdint>

// One decimal in the largest unit the size exceeds (strictly: 1024 bytes
// are "1024" bytes, 2^20 bytes "1024.0" of 2^10). rounded (the bandwidth
// test's estimate): whole units of 2^20 at least 1, cut down to a multiple
// of 100 above 100 and of 25 above 25; sizes of 2^30 and more as not rounded.
wxString FormatByteSize(std::int64_t bytes, bool rounded);
// Whole kilobytes (2^10), rounded up, with "," between groups of three digits.
// REQUIRES: bytes >= 0.
wxString FormatKilobytes(std::int64_t bytes);
// One decimal in the largest unit the rate reaches (inclusive: 1024 is 1.0
// of 2^10), with "/s".
wxString FormatTransferRate(std::int64_t rate);
// The same for a rate in bytes per second, with the size units (the
// throttle's steps: 1048576 is 1.0 of 2^20 bytes, not of bits).
wxString FormatByteRate(std::int64_t bytesPerSecond);
