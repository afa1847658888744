// SHCreateDirectoryExW: a folder with every missing parent, for writing
// restored files where a user asked.
//
// The path is walked folder by folder from the file-system root on
// descriptors. A symbolic link on the way is followed only when root or
// the calling thread's file-system user owns it: such a link was put there
// by someone allowed to decide where the user's files go; a link of
// anybody else fails the call (ERROR_CANT_RESOLVE_FILENAME).
//
// Results as Windows gives them: ERROR_SUCCESS when the folder was made,
// ERROR_ALREADY_EXISTS when it was there, ERROR_FILE_EXISTS when a file
// holds its name, ERROR_PATH_NOT_FOUND when a parent is a file, otherwise
// the error of the step that failed (ERROR_ACCESS_DENIED, ...).
//
// Thread-safety: safe from any thread; folders are made as the calling
// thread's file-system user.
#pragma once

#include "platform/base/win_types.h"

DWORD SHCreateDirectoryExW(void* window, const wchar_t* path, void* security);

// SHCreateDirectoryExW that also opens the folder: on ERROR_SUCCESS or
// ERROR_ALREADY_EXISTS, *folder is a handle of the very folder the walk
// reached (folder_files.h names files in it), which the caller closes.
DWORD CreateDirectoryAndOpen(const wchar_t* path, HANDLE* folder);
