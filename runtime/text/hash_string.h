// The hash of the maps whose text keys compare without regard to case.
#pragma once

#include <wx/string.h>

#include <cstdint>

// Jenkins' one-at-a-time hash of the lower-cased text, taken over its UTF-16
// code units up to the first null, so that the value is the same wherever the
// text is held. Lower-casing is the one wxString::CmpNoCase uses, so texts
// that compare equal hash equal.
std::uint32_t HashStringNoCase(const wxString& text);
