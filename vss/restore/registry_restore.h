// Restoring registry hives. A hive cannot be overwritten while the system
// runs: each restored hive is prepared and swapped in at the next start
// (RegReplaceKeyW), the old one kept beside it. Before the SYSTEM and
// SOFTWARE hives are swapped, the keys the running system lists under
// KeysNotToRestore are copied into them, so that machine-specific state
// survives.
//
// Here hive files are registry folders (platform/registry/hive_folders.h),
// and the swap happens at the service's next start. The running system's
// "hivelist" key tells which key each hive file backs.
//
// Thread-safety: runs on the VSS restore thread.
#pragma once

#include "vss/restore/restore_file_list.h"

#include <wx/string.h>

#include <set>

// The component's hives: status 1, 2 (with restore flag 0x04: a restart is
// needed) or 3 (some hives scheduled, then a failure).
VSS_FILE_RESTORE_STATUS RestoreRegistry(VssComponentInfo& component, const VssWriterInfo& installed,
                                        const wxString& stagingDirectory);

// A copy of the triple's hive in the service's temporary folder; empty,
// logged, when it could not be made.
wxString CopyHiveToTemp(const RestoreFileTriple& file);

// Adds the entries of every value of the key (lists of texts): those
// beginning "HKEY_LOCAL_MACHINE\SOFTWARE\" (any case) without that prefix
// to the SOFTWARE entries, the others whole to the SYSTEM entries.
void ReadKeysNotToRestore(std::set<wxString>& softwareEntries, const wxString& key,
                          std::set<wxString>& systemEntries);

// The key backed by the live hive a restored hive file stands for: its
// root (HKLM or HKU), its name below the root, and the live file.
struct HiveKey {
    wxString liveFile;
    wxString keyName;
    bool usersRoot = false;
};
bool FindHiveKey(const wxString& target, HiveKey& hive);
