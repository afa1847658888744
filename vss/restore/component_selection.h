// Choosing the components of a restore: those of the backup's writers that
// the restore list names (the whole writer, or the component), each
// selected for restore with the components below it.
//
// Thread-safety: runs on the VSS restore thread.
#pragma once

#include "vss/session/vss_backup.h"

// For every addable component of every writer of the session: excluded
// when not listed; else selected (a writer that never takes part in a
// restore needs no selection), marked added and chosen with every
// component below it; else marked failed (restore flag 0x01 and status 1
// when the component was not found).
void SelectComponentsForRestore(VssBackup& session, const VssRestoreList& restoreList);

// An empty list holds everything; else "VSS\<writer>\<component>" or
// "VSS\<writer>\*" must be in it (exact text).
bool IsInRestoreList(const VssWriterInfo& writer, const VssRestoreList& restoreList, const wxString& componentName);
