// The client update the service announces: its command is never run as
// given. It runs only when its program is exactly a downloaded update in
// the service's update folder, "<prefix>-update-<SHA-1>.<ext>", whose
// digest is the one in its name and whose detached signature "<file>.sig"
// verifies against the installed update key; it then runs through pkexec,
// so that the administrator's own authentication decides, and the desktop
// program never becomes root.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

// The program's POSIX path followed by its arguments (command split as a
// Windows command line, no shell), when every check passes against the
// public key in the file keyPath (Windows form); empty, and the reason
// logged, otherwise.
std::vector<std::string> CheckUpdateCommand(const wxString& command, const wxString& keyPath);

// The installed key: "update-key.pem" beside this program.
wxString GetUpdateKeyPath();

// Starts "pkexec <argv...>" without waiting. A start that fails, and an
// end with another exit code than 0 (no pkexec, no authorization, a failed
// update) are logged with command; false when nothing started.
bool RunElevatedUpdate(const std::vector<std::string>& argv, const wxString& command);
