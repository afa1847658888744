/*
 * Represents another process as a kernel object around a pidfd. OpenProcess obtains the descriptor
 * and stores the requested access beside it; terminating and waiting both go through AsProcess,
 * which checks the handle and that access before the descriptor is used.
 */
#include "platform/process/process_handle.h"

#include "platform/base/last_error.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

class ProcessHandle : public KernelObject {
public:
    ProcessHandle(int descriptor, DWORD access) : descriptor(descriptor), access(access) {}
    ~ProcessHandle() override { close(descriptor); }
    const int descriptor;
    const DWORD access;
};

// Null with the last error set for a handle of another kind or one opened without all the needed
// bits. INVALID_HANDLE_VALUE is sorted out first because it points to no object that dynamic_cast
// could inspect.
ProcessHandle* AsProcess(HANDLE handle, DWORD needed)
{
    auto* process = handle && handle != INVALID_HANDLE_VALUE ? dynamic_cast<ProcessHandle*>(handle) : nullptr;
    if (!process)
        SetLastError(ERROR_INVALID_HANDLE);
    else if ((process->access & needed) != needed) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return process;
}

} // namespace

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    if (inheritHandle || processId == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int descriptor = int(syscall(SYS_pidfd_open, pid_t(processId), 0));
    if (descriptor < 0) {
        SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : ErrorFromErrno(errno));
        return nullptr;
    }
    return new ProcessHandle(descriptor, desiredAccess);
}

BOOL TerminateProcess(HANDLE handle, unsigned int)
{
    ProcessHandle* process = AsProcess(handle, PROCESS_TERMINATE);
    if (!process)
        return FALSE;
    if (syscall(SYS_pidfd_send_signal, process->descriptor, SIGKILL, nullptr, 0) != 0) {
        SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    ProcessHandle* process = AsProcess(handle, SYNCHRONIZE);
    if (!process)
        return WAIT_FAILED;
    pollfd ended{process->descriptor, POLLIN, 0};
    // A pidfd turns readable when its process ends, child or not; 0xFFFFFFFF becomes poll's -1, a
    // wait without limit.
    const int result = poll(&ended, 1, milliseconds == 0xFFFFFFFF ? -1 : int(milliseconds));
    if (result < 0) {
        FailWithErrno();
        return WAIT_FAILED;
    }
    return result == 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0;
}
