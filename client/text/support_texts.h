// The support details and the error report that the desktop programs offer
// for copying to the support team: branding templates filled with the
// product version, a hash of the account name (never the name itself) and
// the machine id, and for a report the result code's short text.
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include <wx/string.h>

#include <cstdint>

// Template 1373 with the version ("1.2.3.4"), the lower-case hex SHA-1 of
// the qualified user name and the machine id.
wxString FormatSupportDetails();
// Template 1374 with text 1372, the code's short text and the support details.
wxString FormatErrorReport(std::int32_t code);
