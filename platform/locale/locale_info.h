// Locale information (GetLocaleInfoW): the user's time and short-date
// pictures and time separator, which the desktop programs turn into the
// formats of their date and time controls.
//
// The user's locale is the C library's locale of the environment (LC_ALL,
// LC_TIME, LANG), the "C" locale when that one is not installed. Its
// formats (nl_langinfo T_FMT and D_FMT) are strftime formats; they are
// answered as Windows pictures: "%H" as "HH", "%I" as "hh", "%M" as "mm",
// "%S" as "ss", "%p" as "tt", "%d" as "dd", "%e" as "d", "%m" as "MM",
// "%y" as "yy", "%Y" as "yyyy", "%b" as "MMM", "%B" as "MMMM", "%a" as
// "ddd", "%A" as "dddd", the composites ("%T", "%R", "%r", "%D", "%F")
// expanded first; literal text holding letters is quoted ('...'), as
// pictures quote it. The time separator is the text between the hour and
// the minutes of the time picture, ":" when it has none.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <string>
#include <string_view>

using LCID = DWORD;
using LCTYPE = DWORD;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCTYPE LOCALE_STIME = 0x0000001E;
constexpr LCTYPE LOCALE_SSHORTDATE = 0x0000001F;
constexpr LCTYPE LOCALE_STIMEFORMAT = 0x00001003;

constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// The value, with its terminating null, into data; returns the characters
// written, null included. With size 0, returns the size needed and writes
// nothing. 0 on failure: ERROR_INSUFFICIENT_BUFFER when size is too small,
// ERROR_INVALID_FLAGS for another type. Every locale id answers for the
// user's locale.
int GetLocaleInfoW(LCID locale, LCTYPE type, wchar_t* data, int size);

// A strftime format as a Windows picture; ampmFormat is the locale's
// T_FMT_AMPM, which "%r" stands for ("%I:%M:%S %p" when empty).
std::wstring StrftimeFormatToPicture(std::wstring_view format, std::wstring_view ampmFormat);
