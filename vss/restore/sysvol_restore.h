// The custom restore of the domain controller's SYSVOL tree, replicated by
// the NTFRS service: NTFRS is stopped, the SYSVOL folder layout with its two
// junctions is rebuilt, the staged files are copied back, and the
// "BurFlags" value tells NTFRS how to treat the restored replica: 0xD4
// authoritative, 0xD2 not. Junctions here are symbolic links to folders;
// a service that does not exist counts as stopped.
//
// Thread-safety: runs on the VSS restore thread.
#pragma once

#include "vss/restore/restore_file_list.h"

#include <wx/string.h>

VSS_FILE_RESTORE_STATUS RestoreSysvol(bool authoritative, VssComponentInfo& component, const VssWriterInfo& installed,
                                      const wxString& stagingDirectory);

// The SYSVOL root (up to the first "\sysvol" followed by "\sysvol\") and
// the domain (the one folder between "\sysvol\sysvol\" and "\policies"),
// in the target's case, from the first target that has them.
bool FindSysvolPaths(const RestoreFileList& files, wxString& root, wxString& domain);

// The folder exists or is made, with its parents.
bool EnsureFolder(const wxString& path);
// The junction points to the target (any case), or is made to.
bool EnsureJunction(const wxString& target, const wxString& junction);
// The folder of the path exists or is made; nothing for a drive or share
// root. False, logged, otherwise.
bool EnsureParentFolder(const wxString& path);
