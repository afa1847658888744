// The data server's version: four 16-bit parts of a dotted text a.b.c.d,
// a in bits 48-63 down to d in bits 0-15; -1 while unknown.
#pragma once

#include <wx/string.h>

#include <cstdint>

// "a.b.c.d": exactly four "."-separated decimal numbers, of which the low
// 16 bits count. False (version untouched) for any other form.
bool ParseVersionText(const wxString& text, std::int64_t& version);

// Known and above 1.0.4.0: the newer line formats of the sessions apply.
bool IsServerNewerThan1040(std::int64_t version);
