// Small path questions about volumes: which volume root a path lies on,
// its long-name form, and whether it is local.
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include <wx/string.h>

// The path's volume root as the system reports it (with its trailing "\")
// and the rest of the path from the backslash that ends the root ("\" when
// nothing follows). False, logged, when the root cannot be determined.
bool SplitVolumePath(const wxString& path, wxString& root, wxString& rest);

// The rest of the path below root, as SplitVolumePath gives it for a path
// on that root.
wxString PathBelowRoot(const wxString& path, const wxString& root);

// The path's long-name form with a lower-case drive letter raised; the
// input unchanged when the system cannot convert it (a missing file).
wxString GetLongPath(const wxString& path);

// True unless the path begins with "\\".
bool IsLocalPath(const wxString& path);
