// The processes of the machine, as Toolhelp snapshots and the terminal
// server's session numbers give them on Windows, read from /proc. A
// process's name is its program file's name followed by ".exe" (the file's
// name from the kernel's link to it; the kernel's short name of the process
// where that link may not be read); its session is the number of the
// logind session it runs in, and 0 for a process in none (services, as in
// Windows' session 0).
//
// Nothing here links the GUI library: the installer helper uses it too.
// Thread-safety: every call is safe from any thread; a snapshot handle is
// used by one thread at a time.
#pragma once

#include "platform/base/win_types.h"
#include "platform/base/close_handle.h"
#include "platform/files/files.h"

#include <string>

constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;
constexpr DWORD ERROR_BAD_LENGTH = 24;

struct PROCESSENTRY32W {
    DWORD dwSize; // REQUIRES: sizeof(PROCESSENTRY32W) before the first call
    DWORD th32ProcessID;
    DWORD th32ParentProcessID;
    wchar_t szExeFile[MAX_PATH];
};

// A snapshot of the processes running now (flags must hold
// TH32CS_SNAPPROCESS; processId is ignored, as Windows does for processes).
// INVALID_HANDLE_VALUE with the last error when /proc cannot be read or
// flags ask for anything else (ERROR_INVALID_PARAMETER). Close it with
// CloseHandle.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
// The snapshot's first and next processes, in ascending process id; FALSE
// with ERROR_NO_MORE_FILES after the last, ERROR_BAD_LENGTH for a dwSize
// that is not the entry's size.
BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry);
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry);

// The session of a process; FALSE with ERROR_INVALID_PARAMETER for a
// process that does not exist.
BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId);

// The effective user of a process; FALSE with ERROR_INVALID_PARAMETER for
// a process that does not exist.
BOOL GetProcessUserId(DWORD processId, DWORD& userId);

// The value of a variable in the environment a process started with;
// FALSE with ERROR_ENVVAR_NOT_FOUND when it has none, ERROR_ACCESS_DENIED
// when the caller may not read it (another user's process, unless root).
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
BOOL GetProcessEnvironmentVariable(DWORD processId, const std::string& name, std::string& value);

// A process's name as the snapshot gives it; empty when it has ended.
std::wstring GetProcessName(DWORD processId);

// The process that stands for a session's desktop shell: the lowest
// process id of the session running as the session's user, never root.
// FALSE with ERROR_NOT_FOUND for session 0, a session that is not present,
// or one without such a process.
constexpr DWORD ERROR_NOT_FOUND = 1168;
BOOL FindSessionShellProcess(DWORD sessionId, DWORD& processId);
