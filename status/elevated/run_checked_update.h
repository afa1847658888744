// The elevated side of a client update: what "pkexec <prefix>update
// <update>" runs as root once the administrator agreed. It trusts nothing
// the desktop program checked: it checks the update again (downloaded_update.h)
// on the bytes it reads, writes those bytes into a folder of its own user
// alone, and runs that copy with the arguments of the signed manifest, so
// that a file swapped in after any check never runs.
//
// Thread-safety: one call at a time per process.
#pragma once

#include <wx/string.h>

// Runs the update at path (Windows form) checked against the key in
// keyPath; the update's exit code, or 1 (the reason written to standard
// error) when it is refused or cannot run.
int RunCheckedUpdate(const wxString& path, const wxString& keyPath);
