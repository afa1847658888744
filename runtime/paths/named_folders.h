// Special and shell folders by the names that path patterns use.
//
// Special folders ("common application data", "windows", "program files"
// ...) are the shell's folders of the machine; shell folders ("my
// documents", "local application data" ...) are per user, named by their
// value under each user's "Shell Folders" key.
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include <wx/string.h>

// True for a name of the special-folder table, in any case.
bool IsSpecialFolderName(const wxString& name);

// The folder's path in long-name form; empty for a name not in the table or
// a folder the system does not know. Logging is suppressed meanwhile.
wxString GetSpecialFolderPath(const wxString& name);

// The "Shell Folders" value name of a lower-case friendly name ("my
// documents" gives "Personal"); a name not in the table stands for itself.
wxString GetShellFolderValueName(const wxString& friendlyName);
