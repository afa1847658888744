// Staging folders of the system-state restore: where the backup's writer
// documents, configuration database, simple.map and component files are
// restored before the VSS restore puts them back.
//
// The service's own staging folders are made as root alone may use them
// (mode 0700), directly in the service's private temporary folder, named
// "<product prefix>restore_<n>". The configuration utility makes its own
// instead, as the administrator who asks for the restore, and removes it
// itself; the service restores from such a folder only when nobody but
// root and that user can change it (VssRestoreHelper::SetStagingDirectory).
// The clean-up looks only where the service makes its own.
//
// Every function looks in the service's temporary folder, which start-up
// chooses first (InitTempDirectory, runtime/temp/temp.h).
//
// Thread-safety: safe from any thread.
#pragma once

#include <wx/string.h>

#include <cstdint>

// Makes a new staging folder, the first free number from 1 on, and writes
// its "backuptime" file; false, logged, when none could be made.
[[nodiscard]] bool CreateStagingDirectory(std::int64_t backupTime, wxString& directory);

// True for a folder the service made as a staging folder (above).
bool IsServiceStagingDirectory(const wxString& directory);

// Deletes the folder with everything in it (links as links); false,
// logged, when something stays.
[[nodiscard]] bool DeleteStagingDirectory(const wxString& path);

// At service start and stop: deletes the staging folders last written
// more than five days ago (one dated in the future stays; an entry that is
// a link is never deleted), then the VSS-restore requests whose staging
// folder is gone.
void DeleteRestoreStagingDirs();
