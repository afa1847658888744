/*
 * Refuses each request to start a program elevated, and reports whether this process lacks
 * administrator rights.
 */
#include "client/desktop/elevation.h"

#include "platform/base/last_error.h"
#include "runtime/security/user_admin.h"

bool RunElevated(wxWindow* owner, const wxString& programPath)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

bool RunElevatedWithOwnerWindow(const wxString& programPath)
{
    return RunElevated(nullptr, programPath);
}

bool IsProcessNotElevated()
{
    return !IsUserAdmin();
}
