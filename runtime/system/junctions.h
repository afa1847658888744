// Mount-point junctions: folders that stand for another folder. The
// system-state restore creates and reads them.
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include <wx/string.h>

// Makes the folder (created when missing) a junction to the target's full
// path: the substitute name "\??\" + full path and the print name the full
// path, a trailing "\" removed unless the path is a drive root ("D:\").
// False with the Windows error code in the last error; a folder created
// here stays when the junction cannot be set.
bool CreateJunction(const wxString& junctionPath, const wxString& target);

// The target of a junction: its substitute name without a leading "\??\".
// A path whose reparse data cannot be read gives false with an empty target;
// reparse data other than a mount point's fails with
// ERROR_INVALID_PARAMETER.
bool GetJunctionTarget(const wxString& path, wxString& target);
