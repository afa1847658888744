// Staging folders of the system-state restore: where the backup's writer
// documents, configuration database, simple.map and component files are
// restored before the VSS restore puts them back.
//
// A staging folder is the service's own: it is made by the service, as
// root alone may use it (mode 0700), directly in the service's private
// temporary folder, named "<product prefix>restore_<n>", and only the
// service's own restore fills it. A folder anywhere else, or one another
// user could change or plant links in, is never restored from; and the
// clean-up looks only where staging folders are made.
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
bool CreateStagingDirectory(std::int64_t backupTime, wxString& directory);

// True for a folder the service made as a staging folder (above).
bool IsServiceStagingDirectory(const wxString& directory);

// Deletes the folder with everything in it (links as links); false,
// logged, when something stays.
bool DeleteStagingDirectory(const wxString& path);

// At service start and stop: deletes the staging folders last written
// more than five days ago (one dated in the future stays; an entry that is
// a link is never deleted), then the VSS-restore requests whose staging
// folder is gone.
void DeleteRestoreStagingDirs();
