// Symbolic links of the object manager's name space (a drive's or a
// volume's name to its device).
//
// Thread-safety: safe from any thread.
#pragma once

#include <wx/string.h>

// The target of the symbolic link object of that name (case-insensitive),
// or the name itself when it is no link or the native calls are missing
// (always on Linux, whose device names are final).
wxString ResolveSymbolicLink(const wxString& name);
