// Parsing one filter log into the change journal.
//
// The log format (written by the driver, read here): UTF-16 little-endian
// without a byte-order mark; lines end with LF (one 16-bit unit), a CR
// before it stays part of the last field, and the last line may lack its
// LF. A line holding "|" is split at every "|", any other at every ":".
// Field 0 is a decimal FILETIME; a line needs four fields.
// - Control line: field 1 is no volume device of the map and field 2 is
//   "Zet"; field 1 is the keyword: "STARTUP" (the driver started logging),
//   "SHUTDOWN" (it stopped cleanly; fields 3 and 4, when present, are
//   hexadecimal error words of that shutdown), "ERROR" (fields 3 and 4 are
//   error words); other keywords are ignored.
// - Operation line: field 1 is the volume device, field 2 the path on it,
//   field 3 the operation ("WRITE", "CREATE", "RENAME" for the old name,
//   followed by a CREATE of the new one, "DELETE", "TRUNCATE"), field 4 the
//   parameters of a WRITE or TRUNCATE (filter_log_line.h).
//
// Thread-safety: runs on the thread of a pass, under the filter-log lock
// (filter_handler_state.h); the change journal has its own lock.
#pragma once

#include <wx/string.h>

#include <cstdint>

// Adds one change-journal entry per operation line of the log at path, in
// one journal transaction, and brings the scan cache up to date with the
// files created and removed. A STARTUP not preceded in this file by a
// SHUTDOWN is the driver's blindness: the result 0xF0000005, with the
// earliest such line's time in blindTimestamp (when it is -1 or later).
// shutdownSeen carries the last SHUTDOWN between STARTUP lines. Returns a
// FilterPassResult code; with 0xF0000004, 0xF0000006, 0xF0000008 or -254
// the log was not read to its end.
std::int32_t ParseFilterLog(const wxString& path, std::int64_t& blindTimestamp, bool& shutdownSeen);
