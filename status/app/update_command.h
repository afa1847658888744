// The client update the service announces: its command is never run as
// given. It passes only when its program is exactly an update the service
// downloaded and checked into its update folder, whose signed manifest
// (runtime/updates/update_manifest.h) the installed key verifies, names a
// newer version and the update's digest, and lists exactly the command's
// arguments. It then runs through pkexec, so that the administrator's own
// authentication decides, and the desktop program never becomes root: the
// elevated side is our helper "<prefix>update" beside this program
// (GetUpdateHelperPath), which
// makes every check again on what it reads and runs a copy of those bytes
// from a folder of root alone, so that nothing swapped in after this check
// can run.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/string.h>

// The update's path (Windows form) when every check passes against the
// public key in the file keyPath (Windows form); empty, and the reason
// logged, otherwise.
wxString CheckUpdateCommand(const wxString& command, const wxString& keyPath);

// Starts "pkexec <helper> <update>" without waiting. A start that fails,
// and an end with another exit code than 0 (no pkexec, no authorization, a
// refused or failed update) are logged with command; false when nothing
// started.
bool RunElevatedUpdate(const wxString& helperPath, const wxString& update, const wxString& command);
