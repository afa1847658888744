// Rotating the filter log: the driver is told to start a new file, and the
// log it wrote so far is parsed into the change journal and deleted, with
// any logs an earlier pass left behind ("filter_raw.log" in the Data folder
// and its rotated names "filter_raw.log.<n>").
//
// A log whose parsing could not complete stays where it is, so that a later
// pass parses it as a left-over log.
//
// Thread-safety: runs on the thread of a pass, under the filter-log lock.
#pragma once

#include <wx/string.h>

#include <cstdint>

// One rotation and the parsing of the old and left-over logs; returns a
// FilterPassResult code. blindTimestamp gets the earliest time from which
// the driver was blind (left unchanged when it was not).
std::int32_t RotateAndParseFilterLog(std::int64_t& blindTimestamp);

// Deletes a log; one that cannot be deleted is emptied instead.
void DeleteFilterLog(const wxString& path);
