// Giving a restored file the permissions of its folder, as if it had been
// created there: on Linux its folder's owner and group and the mode of a new
// file (platform/security/file_security.h).
//
// Thread-safety: safe from any thread.
#pragma once

#include <wx/string.h>

// True when the permissions were set; otherwise the last error says why.
bool ResetToInheritedPermissions(const wxString& path);
