// Elevation of the desktop programs. A desktop program never becomes root:
// "elevated" means running as an administrator (root, or a process holding
// the administrators' group, runtime/security/user_admin.h), and starting
// a program elevated is refused with access denied, so that each caller
// takes its path for a declined elevation. What needs an administrator is
// asked of the service, which checks who asks.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/string.h>

class wxWindow;

// Starts nothing: false with the thread's last error ERROR_ACCESS_DENIED.
bool RunElevated(wxWindow* owner, const wxString& programPath);
// The same, for a program that has no window yet.
bool RunElevatedWithOwnerWindow(const wxString& programPath);
// True when the process is not an administrator.
bool IsProcessNotElevated();
