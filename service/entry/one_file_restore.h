// The one-file restore mode ("/restore" path backup-time destination): a
// restore request for one version of one file, stored for the restores
// thread and announced to the service. The request records the user who
// runs the mode as its requester, so the file is written as that user.
//
// Thread-safety: on the process's main thread.
#pragma once

#include <wx/string.h>

// backupTime: the decimal backup time of the version, 0 for the newest.
// 0 requested and announced; 1 a backup time that is no 32-bit number; 2 manifest not opened; 3 no version of the
// file at or before that time; 4 request not stored (also for a user who
// may not write the requests); 5 stored, but not announced.
int RequestOneFileRestore(const wxString& path, const wxString& backupTime, const wxString& destination);
