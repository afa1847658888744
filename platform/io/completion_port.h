// I/O completion ports: where overlapped I/O of bound handles, posted
// packets and handle waits complete, for the asynchronous I/O loop of the
// pipe transport.
//
// As on Windows, a handle opened for overlapped I/O (FILE_FLAG_OVERLAPPED)
// and bound to a port delivers one packet per operation that did not fail
// at once, including operations that succeeded at once; a handle closed with
// operations outstanding delivers them with ERROR_OPERATION_ABORTED. Only
// pipe handles (platform/pipes/named_pipe.h) can be bound.
//
// In place of a waiter thread per 63 handles, a port waits on objects
// itself: QueueWaitCompletion posts a packet once when an object is
// signalled, and every other wait stays in place. Only events
// (platform/io/event.h) can be waited on.
//
// Thread-safety: every call is safe from any thread. A port must outlive
// the calls that wait on it; the handles bound to it keep its inside alive.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>

constexpr DWORD INFINITE = 0xFFFFFFFF;

// With file INVALID_HANDLE_VALUE and no existing port: a new port
// (concurrency is accepted; any number of threads may wait). With a file and
// an existing port: binds the file to the port with completionKey and
// returns the port. Null with the last error on failure.
HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existingPort, std::uintptr_t completionKey, DWORD concurrency);

// Queues a packet that GetQueuedCompletionStatus returns as a success.
BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, std::uintptr_t completionKey, OVERLAPPED* overlapped);

// Takes the oldest packet, waiting at most milliseconds. TRUE for a posted
// packet or a successful operation; FALSE with *overlapped set and the last
// error the operation's error for a failed one; FALSE with *overlapped null
// and WAIT_TIMEOUT when the time passed, or another error when the wait
// itself failed.
BOOL GetQueuedCompletionStatus(HANDLE port, DWORD* bytes, std::uintptr_t* completionKey, OVERLAPPED** overlapped,
                               DWORD milliseconds);

// Our own: posts (bytes, completionKey, overlapped) once, when object is
// signalled. The wait holds its own reference to the object's state.
BOOL QueueWaitCompletion(HANDLE port, HANDLE object, DWORD bytes, std::uintptr_t completionKey,
                         OVERLAPPED* overlapped);
// Our own: drops every wait of the port that has not fired.
BOOL CancelWaitCompletions(HANDLE port);
