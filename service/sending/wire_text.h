// The text the backup session puts on the wire (the patch list's lines,
// the fragments' headers), made in UTF-8 directly: a wx conversion or
// format for each field cost more than sending it.
//
// Thread-safety: pure functions.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>

// Appends text in UTF-8; hex digits and most paths are ASCII, whose
// characters are their own UTF-8.
void AppendUtf8(std::string& out, const wxString& text);

// Appends number in base (10 or 8), without leading zeros.
void AppendNumber(std::string& out, std::int64_t number, int base = 10);
