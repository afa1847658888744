// The kept temporary folder and the names handed out in it.
#pragma once

#include <wx/string.h>

// Looks the folder up (LookupTempDirectory; when none qualifies, the Data
// folder), makes the private folder of the product prefix in it (see
// MakePrivateFolder in platform/temp/private_folder.h: "<folder><product
// prefix>\", or with an unforeseeable suffix in a folder that other users
// share) and keeps that, ending with "\". Starts the numbering of names at
// 0. False, after a logged error, when no folder qualifies or the private
// folder cannot be had; the kept folder is empty then, and so is every
// name.
bool InitTempDirectory();

// The kept folder; empty before InitTempDirectory or after it failed.
wxString GetTempDirectory();

// A new name "<folder><product prefix>_<n>" (no extension) that names no file
// at the moment of the call; a folder of that name does not count. n comes
// from a process-wide counter that goes back to 0 after 0x6FFFFFFF, so
// threads never get the same name. The file is not made: the caller makes
// it with CREATE_NEW and takes a new name on ERROR_FILE_EXISTS, since
// another process may take the name in between. Empty while no folder is
// kept.
wxString MakeTempFileName();
