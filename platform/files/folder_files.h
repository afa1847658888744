// Files named in an open folder, as Windows names a file relative to a
// folder's handle (the root directory of NtCreateFile): each call acts on
// an entry of that very folder, whatever has become of the path that led
// to it, and none follows a symbolic link in the name. A name is one
// component; one with a separator, ".", ".." or a character no Windows
// name holds fails with ERROR_INVALID_NAME.
//
// Restores write this way (service/restoring/restore_target.h): whoever
// may change the folders above a target cannot turn a later step into
// another folder by swapping one of them for a link.
//
// Thread-safety: safe from any thread; every call acts as the calling
// thread's file-system user.
#pragma once

#include "platform/files/files.h"

#include <string>

// A new file (never an existing one), open for reading and writing, made
// with mode 0600: nobody else may read it before its owner sets more.
// ERROR_FILE_EXISTS when the name is taken.
HANDLE CreateNewFileInFolder(HANDLE folder, const wchar_t* name);
// INVALID_FILE_ATTRIBUTES with the last error when the entry is missing.
DWORD GetFileAttributesInFolder(HANDLE folder, const wchar_t* name);
// GetFileAttributesExW of the entry.
BOOL GetFileAttributesExInFolder(HANDLE folder, const wchar_t* name, WIN32_FILE_ATTRIBUTE_DATA* data);
// Only the read-only attribute is set or cleared (file_metadata.h).
BOOL SetFileAttributesInFolder(HANDLE folder, const wchar_t* name, DWORD attributes);
// A file (never a folder): ERROR_ACCESS_DENIED for a folder.
BOOL DeleteFileInFolder(HANDLE folder, const wchar_t* name);
// An empty folder (never a file or a link): ERROR_DIR_NOT_EMPTY when it
// holds entries.
BOOL RemoveDirectoryInFolder(HANDLE folder, const wchar_t* name);
// Never replaces: ERROR_ALREADY_EXISTS when to is taken.
BOOL MoveFileInFolder(HANDLE folder, const wchar_t* from, const wchar_t* to);
// Moves from in one open folder to to in another of the same file system,
// replacing an entry of that name that is not a folder.
BOOL ReplaceFileAcrossFolders(HANDLE fromFolder, const wchar_t* from, HANDLE toFolder, const wchar_t* to);
// Gives the open file the folder's owner, its group, or both, where the
// calling thread's user may (root may; others only their own owner and
// their own groups).
BOOL SetFileOwnerFromFolder(HANDLE folder, HANDLE file, bool owner, bool group);

// For other stand-ins: the folder at an absolute POSIX path, entered one
// folder at a time from "/" and never through a symbolic link (a link on
// the way fails with ERROR_CANT_RESOLVE_FILENAME), so that whoever may swap
// a folder of the path for a link cannot turn the calls above onto another
// folder's entries. INVALID_HANDLE_VALUE with the last error on failure.
HANDLE OpenFolderWithoutLinks(const std::string& posixPath);
