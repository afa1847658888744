/*
 * Keeps one last-error code per thread, translates C library errors into Windows codes and turns
 * codes into English text. A failing function either calls SetLastError with a code of its own
 * choice or ends with FailWithErrno, which passes errno through ErrorFromErrno and stores the
 * result. The caller then reads the code with GetLastError and may hand it to DescribeError, which
 * needs no stored state and searches a constant table.
 */
#include "platform/base/last_error.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// One copy per thread, starting at ERROR_SUCCESS, so a failure on one thread cannot overwrite the
// code another is about to read. With a plain global the two would race.
thread_local DWORD lastError = ERROR_SUCCESS;

// One row of the description table. DescribeError returns the first row whose code matches, so a
// second row for the same code would never be used.
struct ErrorText {
    DWORD code;
    // Points to a string literal, which lives as long as the program; DescribeError copies it into
    // the string it returns.
    const wchar_t* text;
};

// Descriptions of the codes the stand-ins produce.
constexpr ErrorText errorTexts[] = {
    {ERROR_SUCCESS, L"The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, L"Incorrect function."},
    {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, L"The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, L"The system cannot open the file."},
    {ERROR_ACCESS_DENIED, L"Access is denied."},
    {ERROR_INVALID_HANDLE, L"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, L"Not enough storage is available to process this command."},
    {ERROR_INVALID_DATA, L"The data is invalid."},
    {ERROR_NOT_SAME_DEVICE, L"The system cannot move the file to a different disk drive."},
    {ERROR_NO_MORE_FILES, L"There are no more files."},
    {ERROR_WRITE_FAULT, L"The system cannot write to the specified device."},
    {ERROR_READ_FAULT, L"The system cannot read from the specified device."},
    {ERROR_SHARING_VIOLATION, L"The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION, L"The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, L"Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, L"The request is not supported."},
    {ERROR_FILE_EXISTS, L"The file exists."},
    {ERROR_INVALID_PARAMETER, L"The parameter is incorrect."},
    {ERROR_DISK_FULL, L"There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, L"This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, L"The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, L"The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, L"The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK, L"An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, L"The directory is not empty."},
    {ERROR_NOT_LOCKED, L"The segment is already unlocked."},
    {ERROR_BUSY, L"The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, L"Cannot create a file when that file already exists."},
    {ERROR_BAD_EXE_FORMAT, L"The module is not a valid application."},
    {ERROR_FILENAME_EXCED_RANGE, L"The filename or extension is too long."},
    {ERROR_FILE_TOO_LARGE, L"The file size exceeds the limit allowed and cannot be saved."},
    {ERROR_MORE_DATA, L"More data is available."},
    {ERROR_NO_MORE_ITEMS, L"No more data is available."},
    {ERROR_DIRECTORY, L"The directory name is invalid."},
    {ERROR_BADDB, L"The configuration registry database is corrupt."},
    {ERROR_BADKEY, L"The configuration registry key is invalid."},
    {ERROR_CANTREAD, L"The configuration registry key could not be read."},
    {ERROR_CANTWRITE, L"The configuration registry key could not be written."},
    {ERROR_KEY_DELETED, L"Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_RESOURCE_DATA_NOT_FOUND, L"The specified image file did not contain a resource section."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, L"The specified resource type cannot be found in the image file."},
    {ERROR_RESOURCE_NAME_NOT_FOUND, L"The specified resource name cannot be found in the image file."},
    {ERROR_CANT_RESOLVE_FILENAME, L"The name of the file cannot be resolved by the system."},
    {ERROR_BUFFER_OVERFLOW, L"The file name is too long."},
    {ERROR_NONE_MAPPED, L"No mapping between account names and security IDs was done."},
    {ERROR_INVALID_SID, L"The security ID structure is invalid."},
    {ERROR_NO_DATA, L"The pipe is being closed."},
    {ERROR_BROKEN_PIPE, L"The pipe has been ended."},
    {ERROR_PIPE_BUSY, L"All pipe instances are busy."},
    {ERROR_PIPE_NOT_CONNECTED, L"No process is on the other end of the pipe."},
    {WAIT_TIMEOUT, L"The wait operation timed out."},
    {ERROR_PIPE_CONNECTED, L"There is a process on other end of the pipe."},
    {ERROR_OPERATION_ABORTED, L"The I/O operation has been aborted because of either a thread exit or an application request."},
    {ERROR_IO_PENDING, L"Overlapped I/O operation is in progress."},
    {WSAEINTR, L"A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {WSAEACCES, L"An attempt was made to access a socket in a way forbidden by its access permissions."},
    {WSAEINVAL, L"An invalid argument was supplied."},
    {WSAEMFILE, L"Too many open sockets."},
    {WSAEWOULDBLOCK, L"A non-blocking socket operation could not be completed immediately."},
    {WSAENOTSOCK, L"An operation was attempted on something that is not a socket."},
    {WSAEADDRNOTAVAIL, L"The requested address is not valid in its context."},
    {WSAENETDOWN, L"A socket operation encountered a dead network."},
    {WSAENETUNREACH, L"A socket operation was attempted to an unreachable network."},
    {WSAECONNABORTED, L"An established connection was aborted by the software in your host machine."},
    {WSAECONNRESET, L"An existing connection was forcibly closed by the remote host."},
    {WSAENOBUFS, L"An operation on a socket could not be performed because the system lacked sufficient buffer space or because a queue was full."},
    {WSAENOTCONN, L"A request to send or receive data was disallowed because the socket is not connected."},
    {WSAESHUTDOWN, L"A request to send or receive data was disallowed because the socket had already been shut down in that direction with a previous shutdown call."},
    {WSAETIMEDOUT, L"A connection attempt failed because the connected party did not properly respond after a period of time, or established connection failed because connected host has failed to respond."},
    {WSAECONNREFUSED, L"No connection could be made because the target machine actively refused it."},
    {WSAEHOSTUNREACH, L"A socket operation was attempted to an unreachable host."},
    {WSAVERNOTSUPPORTED, L"The Windows Sockets version requested is not supported."},
    {WSAHOST_NOT_FOUND, L"No such host is known."},
    {WSATRY_AGAIN, L"This is usually a temporary error during hostname resolution and means that the local server did not receive a response from an authoritative server."},
    {WSANO_RECOVERY, L"A non-recoverable error occurred during a database lookup."},
    {WSANO_DATA, L"The requested name is valid, but no data of the requested type was found."},
    {ERROR_BAD_NETPATH, L"The network path was not found."},
    {ERROR_BAD_NET_NAME, L"The network name cannot be found."},
};

} // namespace

// Reading does not clear the code, so it can be read repeatedly until the next SetLastError on
// this thread.
DWORD GetLastError()
{
    return lastError;
}

// Overwrites whatever was there. Read the code right after the failure and before further calls,
// as one of those may store its own.
void SetLastError(DWORD error)
{
    lastError = error;
}

// Pure translation: it neither reads errno nor touches the last error. Several errno values share
// one code, so the original cannot be recovered from the result.
DWORD ErrorFromErrno(int errnoValue)
{
    switch (errnoValue) {
    // Listed explicitly because the default would turn "no error" into ERROR_INVALID_FUNCTION.
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    // Given only when a path component exists but is no directory. A missing parent directory
    // arrives as ENOENT and so becomes ERROR_FILE_NOT_FOUND, not ERROR_PATH_NOT_FOUND.
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // A read-only file system looks the same to callers as missing permissions.
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    // EMFILE is the limit of this process and ENFILE that of the whole system; both become code 4.
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EEXIST: return ERROR_FILE_EXISTS;
    // A rename across file systems fails this way. The separate code lets a caller tell it from
    // other failures and copy instead.
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    // Windows also answers an attempt to open a directory as an ordinary file with access denied.
    case EISDIR: return ERROR_ACCESS_DENIED;
    // Fits a non-blocking file lock held by someone else. A socket that would block raises the
    // same errno, and here it would become 33, not WSAEWOULDBLOCK.
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case EBUSY: return ERROR_BUSY;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    // EIO does not say which direction failed, so a failed read is reported as a write fault too.
    case EIO: return ERROR_WRITE_FAULT;
    // Everything not listed ends here, socket errors such as ECONNRESET included, so code 1 may
    // stand for many causes.
    default: return ERROR_INVALID_FUNCTION;
    }
}

// Call it directly after the failed C call: anything in between, such as a close for cleanup, may
// change errno. The result is always FALSE, so a BOOL function can end with "return
// FailWithErrno();". After ENOENT, for example, GetLastError gives 2.
BOOL FailWithErrno()
{
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
}

std::wstring DescribeError(DWORD error)
{
    // Zero has a row as well, so success is described like any other code.
    for (const ErrorText& entry : errorTexts) {
        if (entry.code == error)
            return entry.text;
    }
    // A code without a row still gives a usable text: 9999 becomes "Unknown error 9999."
    std::wstring unknown = L"Unknown error ";
    unknown += std::to_wstring(error);
    unknown += L'.';
    return unknown;
}
