// Files, folders and searches on Windows-form paths.
//
// Handles are open file descriptions; byte-range locks are open-file-
// description locks, so two handles conflict as they do on Windows, also
// within one process. Attribute records come from lstat/statx: an existing
// file never has attributes 0. Creating dispositions never follow a symbolic
// link in the last component. Sharing modes are accepted and not enforced,
// but a new delete-on-close file that no one may share is made without a
// name: no other process can reach it, and it vanishes with its handle even
// when the process is killed.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>
#include <string>
#include <string_view>

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_APPEND_DATA = 0x00000004; // alone (without GENERIC_WRITE): every write appends

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000; // needed to open a folder
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

constexpr DWORD LOCKFILE_FAIL_IMMEDIATELY = 0x1;
constexpr DWORD LOCKFILE_EXCLUSIVE_LOCK = 0x2;

constexpr size_t MAX_PATH = 260;

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    wchar_t cFileName[MAX_PATH];
};

HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
// FILE_FLAG_DELETE_ON_CLOSE, nullptr) for a name that only the caller uses,
// without looking the name up (a look-up of a missing name waits for every
// creation in the folder). The file starts in memory (held_file.h) and
// moves to the folder of path when it grows past the held files' bounds,
// or when a call needs its descriptor (GetHandleDescriptor, DuplicateHandle,
// locks); where the file system has unnamed files it gets none there, and
// what the path names stays as it is, else it takes the name. Fails at once
// when the folder cannot take files (missing, not writable); a move that
// fails later (a full disk, a taken name, a folder gone since) fails the
// write or call that moved it with the file system's error, and the file
// keeps its bytes. On disk, its handle keeps its pointer and size until its
// descriptor is asked for: no call but a read, a write or a cut reaches the
// file system.
HANDLE CreatePrivateFile(const wchar_t* path);
// Puts the pointer of a file that CreatePrivateFile made at 0 and gives its
// size, so that it can stand for a new private file once overwritten and
// cut to length (SetEndOfFile): cheaper than a new file, whose inode the
// file system has to find, or than emptying it, which frees its pages (a
// held file keeps its memory, counted against the budget). FALSE, with the
// file as it was, when the file moved to disk under a name (its handle
// removes it).
BOOL RewindPrivateFile(HANDLE file, std::int64_t* size);
// Whether a file that CreatePrivateFile made is still held in memory.
bool IsPrivateFileHeld(HANDLE file);
// Whether a new private file of bytes would be held in memory now (the
// bound per file and what all held files take): a hint, as other threads
// take and give back meanwhile.
bool PrivateFileWouldBeHeld(std::int64_t bytes);
BOOL CloseHandle(HANDLE handle);
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped);
// Writes all count bytes or fails; *written holds the count written either way.
// With overlapped, writes at its offset and leaves the file pointer alone,
// so that threads may write parts of a file CreateFileW opened side by side.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, OVERLAPPED* overlapped);
BOOL SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* newPosition, DWORD method);
BOOL GetFileSizeEx(HANDLE file, std::int64_t* size);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);

// Non-blocking exclusive lock of a byte range; fails with ERROR_LOCK_VIOLATION.
BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh);
BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh);
// Lock at overlapped->Offset; waits unless LOCKFILE_FAIL_IMMEDIATELY is given.
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD lengthLow, DWORD lengthHigh, OVERLAPPED* overlapped);

DWORD GetFileAttributesW(const wchar_t* path);
BOOL GetFileAttributesExW(const wchar_t* path, int infoLevel, WIN32_FILE_ATTRIBUTE_DATA* data);

// GetFileAttributesExW for many files, folder by folder: the folder of the
// last path read stays open, and a file in it is read relative to it, which
// saves converting and walking the folder's part of the path again. Same
// results and errors as GetFileAttributesExW; a path that is not absolute,
// or whose name is empty, "." or "..", is read the ordinary way. The drive
// map is consulted when a folder is opened.
// Thread-safety: one reader per thread.
class FolderAttributeReader {
public:
    FolderAttributeReader() = default;
    FolderAttributeReader(const FolderAttributeReader&) = delete;
    FolderAttributeReader& operator=(const FolderAttributeReader&) = delete;
    ~FolderAttributeReader();

    BOOL Read(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data);

private:
    // Keeps the folder open; false when it cannot be.
    bool OpenFolder(std::wstring_view windowsFolder);

    bool opened = false;
    std::wstring folder;
    std::string posixFolder;
    // -1 when the folder could not be opened.
    int descriptor = -1;
    std::string linuxName;
};

// Windows wildcard rules: "*" and "?", case-insensitive; "*.*" also matches
// names without a dot. "." and ".." are listed as on Windows.
HANDLE FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE search);
bool MatchesWildcard(const std::wstring& name, const std::wstring& pattern);

BOOL DeleteFileW(const wchar_t* path);
// Without MOVEFILE_REPLACE_EXISTING an existing target fails with ERROR_ALREADY_EXISTS.
BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags);
BOOL CreateDirectoryW(const wchar_t* path, void* security);
BOOL RemoveDirectoryW(const wchar_t* path);
// Creates a folder and every missing parent; true when the folder exists afterwards.
bool CreateDirectoryTree(const std::wstring& path);

DWORD GetCurrentDirectoryW(DWORD bufferLength, wchar_t* buffer);
BOOL SetCurrentDirectoryW(const wchar_t* path);
// The Windows folder, C:\var\lib\windows.
DWORD GetWindowsDirectoryW(wchar_t* buffer, unsigned size);

// The POSIX descriptor behind a file handle, for other stand-ins; -1 if none.
int GetHandleDescriptor(HANDLE file);
// A file handle over a descriptor that another stand-in opened; closing the
// handle closes the descriptor. posixPath names the file behind it, if any.
HANDLE CreateHandleForDescriptor(int descriptor, std::string posixPath);

constexpr DWORD DUPLICATE_SAME_ACCESS = 0x2;
// A second handle of a file handle, within this process only (the process
// handles are not looked at); it shares the file pointer. Only
// DUPLICATE_SAME_ACCESS is supported. Closing the duplicate never deletes
// the file: a delete-on-close file goes when the original handle closes,
// and nothing can open it by name meanwhile, so open duplicates keep its
// data as Windows keeps the file until its last handle.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD access,
                     BOOL inheritHandle, DWORD options);
