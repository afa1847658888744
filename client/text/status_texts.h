// The texts of result codes: what the desktop programs show for the result
// of a backup, a restore, a login or a server request. Each known code has
// two branding texts: a description (the error dialog) and, at the id after
// it, a short text (lists, tooltips, reports). The programs hold none of the
// texts; this is only the map from codes to text ids.
//
// Thread-safety: every function is safe from any thread; the tables are
// built once, on first use, and never change.
#pragma once

#include <wx/string.h>

#include <cstdint>

// The short text: its template with branding text 1556 as %1; for a code
// without texts the code as "0x%08x".
wxString GetStatusText(std::int32_t code);
// The description: its template with branding text 1002 as %1; for a code
// without texts branding text 1557 as it is.
wxString GetStatusDescription(std::int32_t code);
