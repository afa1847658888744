// Whether this user may look into the Data folder, where the service keeps
// the history, the file states and its scan of the backup sets. The folder
// is closed to users who are no administrators: for them all of it reads
// as empty, which says nothing of what the service did, so the windows say
// what such a user may not see instead.
//
// Thread-safety: any thread.
#pragma once

// True when the state database cannot even be looked up for want of
// rights; false when it can, or when it is only missing (no backup yet).
bool IsDataFolderClosed();
