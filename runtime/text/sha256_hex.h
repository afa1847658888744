// SHA-256 digests as 64 lower-case hex digits, with which a client update
// is bound to its signed manifest.
//
// Thread-safety: a pure function.
#pragma once

#include <wx/string.h>

#include <string_view>

// Empty text when the digest library fails.
wxString ComputeSha256Hex(std::string_view bytes);
