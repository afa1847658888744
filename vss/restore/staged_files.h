// Files of a staging folder as the restore put them there: the backup's
// documents and configuration database, compressed as they were sent
// (zlib or gzip framing, told apart by their header).
//
// Staged files are opened without following a symbolic link in their last
// component; what reads them decides the folders above (staging_folder.h).
//
// Thread-safety: pure functions over the file system.
#pragma once

#include <wx/string.h>

#include <cstdint>

// The whole file inflated and decoded as UTF-8; empty text, with a warning,
// when it cannot be read or inflated, or inflates to more than 16 MiB.
wxString ReadStagedTextFile(const wxString& path);

// Inflates the file into a new file at target (which must not exist); a
// target that cannot be completed is deleted again. False, with a warning,
// on failure or beyond 1 GiB inflated.
bool InflateStagedFile(const wxString& source, const wxString& target);

// The decimal number at the start of a small text file, after blanks
// ("\r\n" line ends and all); 0 when there is none or no file.
std::int64_t ReadStagedNumber(const wxString& path);
