// The fields of one filter log line and the parameter forms of its
// operations (the log format is described in the service's
// filter_log_parser.h): the daemon writes them, the service reads them.
//
// Every number is read whole and in range: a field that is not exactly the
// form it should be is refused, never read in part.
//
// Thread-safety: pure functions.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

// A line that holds "|" is split at every "|", any other at every ":".
std::vector<wxString> SplitFilterLogLine(const wxString& line);

// Field 0: a decimal FILETIME (100 ns since 1601), digits only.
bool ParseFilterTimestamp(const wxString& text, std::int64_t& timestamp);

// The parameters of a WRITE: "HHHHHHHH-LLLLLLLL/NNNNNNNN" (the start
// offset's high and low word, the length), exactly 26 characters or longer
// with "/" after them; start and end (start + length) of the written range.
bool ParseWriteParams(const wxString& text, std::int64_t& start, std::int64_t& end);

// The parameters of a TRUNCATE: "HHHHHHHH-LLLLLLLL/HHHHHHHH-LLLLLLLL", two
// 64-bit values each as its high and low word, exactly 35 characters.
bool ParseTruncateParams(const wxString& text, std::int64_t& first, std::int64_t& second);

// The parameters as written: a WRITE of length bytes at offset, a
// TRUNCATE from one size to another; words in lower-case hexadecimal.
std::wstring WriteParameters(std::int64_t offset, std::uint32_t length);
std::wstring TruncateParameters(std::int64_t from, std::int64_t to);

// A word of a control line: written as eight hexadecimal digits, read
// from one to eight.
std::wstring FormatFilterWord(std::uint32_t word);
bool ParseFilterWord(const wxString& text, std::uint32_t& word);
