// Programs the service starts in users' sessions, and how such a program
// watches the service. A session program runs as the session's user, never
// as root: its supplementary groups, group and user are the user's before
// the program starts. It is detached (the service never waits for it) and
// gets the descriptors it is given under fixed numbers, nothing else. It
// ends on its own when the service process ends: it holds a process
// descriptor of the service and waits on it.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <string>
#include <utility>
#include <vector>

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Starts the program at path (Windows form; it must pass the trust rules of
// module files) with arguments, as the account userId with its groups, in
// the root folder, with an environment of HOME, USER and LOGNAME of the
// account and the variables in environment (they replace ones of the same
// name), nothing of this process's. Its standard input, output and error
// are /dev/null; descriptors[i] is descriptor 3 + i in the program. processId receives the program's process id. FALSE with
// ERROR_ACCESS_DENIED for userId 0 or an untrusted program,
// ERROR_INVALID_PARAMETER for more than 16 descriptors,
// ERROR_NO_SUCH_USER for an unknown account, or the error of the start.
BOOL StartSessionProgram(const std::wstring& path, const std::vector<std::string>& arguments, DWORD userId,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         const std::vector<int>& descriptors, DWORD& processId);

DWORD GetCurrentProcessId();

// A process descriptor of this process (close-on-exec), for session
// programs to wait on; -1 with the last error.
int OpenOwnProcessDescriptor();

void CloseProcessDescriptor(int descriptor);

// Waits at most milliseconds for the process of a process descriptor to
// end: WAIT_OBJECT_0 when it has ended, WAIT_TIMEOUT, or WAIT_FAILED with
// the last error (ERROR_INVALID_HANDLE for a descriptor that is none).
DWORD WaitForProcessDescriptor(int descriptor, DWORD milliseconds);
