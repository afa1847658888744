// Named pipes: the service pipe between the service and its clients.
//
// A pipe "\\.\pipe\<name>" is an AF_UNIX stream socket C:\run\<name> on the
// drive map. The folder is made 0755 when missing and refused when it is a
// link, is not a trusted owner's (platform/drives/trusted_owner.h) or may be
// written by others; the socket is made 0666: every user may connect, and
// the server decides what each client may do from its credentials.
//
// The first server instance of a name in a process binds and listens;
// further instances share that listening socket, and connecting an instance
// accepts the next client. So "create the next instance once one connects"
// keeps the socket and accepts again. The socket file is removed when the
// process's last instance of the name closes; a socket file that nobody
// listens on is replaced. A client
// open fails with ERROR_FILE_NOT_FOUND while nobody listens, with
// ERROR_PIPE_BUSY while the listen queue is full, and with
// ERROR_ACCESS_DENIED when the server is not a trusted owner's process: a
// client sends nothing to a server that is not the machine's own.
//
// Differences from Windows byte-mode pipes that callers rely on:
// - A read completes only when the whole count has arrived, or fails with
//   ERROR_BROKEN_PIPE when the peer closed first (the bytes that came are
//   counted), so a frame header or body is always read whole.
// - A write completes when every byte is sent; writing to a closed peer
//   fails with ERROR_BROKEN_PIPE and never raises SIGPIPE.
// - A handle has at most one read and one write outstanding (ERROR_BUSY).
// - The server learns each client's process, user, group and supplementary
//   groups from the socket at connect (GetNamedPipeClientCredentials).
//
// Handles opened with FILE_FLAG_OVERLAPPED do I/O only through a completion
// port they are bound to (platform/io/completion_port.h): an operation that
// cannot finish at once returns ERROR_IO_PENDING; one that succeeds at once
// returns TRUE and still delivers its packet; one that fails at once
// delivers none. Other handles block until the operation is done.
//
// Thread-safety: every call is safe from any thread; a handle must not be
// closed while another thread is inside a call on it.
#pragma once

#include "platform/base/win_types.h"
#include "platform/pipes/client_credentials.h"

constexpr DWORD PIPE_ACCESS_DUPLEX = 0x3;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD WRITE_DAC = 0x00040000;
constexpr DWORD PIPE_TYPE_BYTE = 0x0;
constexpr DWORD PIPE_READMODE_BYTE = 0x0;
constexpr DWORD PIPE_WAIT = 0x0;
constexpr DWORD PIPE_UNLIMITED_INSTANCES = 255;
constexpr DWORD NMPWAIT_USE_DEFAULT_WAIT = 0;

// A server instance. Of openMode only FILE_FLAG_OVERLAPPED matters; the
// instance count, buffer sizes, time-out and security are accepted. Fails
// with ERROR_INVALID_NAME for a name outside "\\.\pipe\" (or with a
// backslash after it) and ERROR_ACCESS_DENIED when another process listens
// on the name or the folder is refused.
HANDLE CreateNamedPipeW(const wchar_t* name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                        DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeout, void* security);

// Waits for a client on a server instance. FALSE with ERROR_PIPE_CONNECTED
// when a client was already waiting (no packet is delivered then), as when a
// client came between create and connect on Windows.
BOOL ConnectNamedPipe(HANDLE pipe, OVERLAPPED* overlapped);

// Ends a server instance's connection: the client reads end of pipe, and
// the instance's outstanding operations fail with ERROR_PIPE_NOT_CONNECTED.
// The instance may connect again.
BOOL DisconnectNamedPipe(HANDLE pipe);

// The client end: CreateFileW for a pipe name, which the file stand-in does
// not serve. disposition must be OPEN_EXISTING; access, sharing, security
// and the template are accepted.
HANDLE CreatePipeFileW(const wchar_t* name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                       DWORD flagsAndAttributes, HANDLE templateFile);

// ReadFile and WriteFile for pipe handles. Reading or writing an instance
// that is not connected fails with ERROR_PIPE_NOT_CONNECTED.
BOOL ReadPipe(HANDLE pipe, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped);
BOOL WritePipe(HANDLE pipe, const void* buffer, DWORD count, DWORD* written, OVERLAPPED* overlapped);

// Ends the handle's outstanding operations with ERROR_OPERATION_ABORTED; the
// connection stays.
BOOL CancelIo(HANDLE pipe);

// The connected client of a server instance, as it was when it connected.
// ERROR_PIPE_NOT_CONNECTED when no client is connected, ERROR_INVALID_FUNCTION
// for a client end.
BOOL GetNamedPipeClientCredentials(HANDLE pipe, PipeClientCredentials* credentials);
