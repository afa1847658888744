/*
 * Runs at most one read and one write at a time on a handle and reports how each ended through its
 * callback. Read and Write both go through Start, which fills the operation's record and issues
 * the pipe call; the completion later reaches OnCompletion, which finds the operation again and
 * calls back. A start that fails calls back from inside Read or Write, so callers must be ready
 * for a nested callback.
 */
#include "runtime/pipe/async_io_object_handle.h"

#include "runtime/pipe/async_io_loop.h"

#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/pipes/named_pipe.h"

AsyncIOObjectHandle::~AsyncIOObjectHandle()
{
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
}

void AsyncIOObjectHandle::Read(void* buffer, DWORD count, void* context, Callback callback)
{
    Start(readOperation, false, buffer, count, context, callback);
}

void AsyncIOObjectHandle::Write(const void* buffer, DWORD count, void* context, Callback callback)
{
    // Only read from: the pipe call takes the buffer as const.
    Start(writeOperation, true, const_cast<void*>(buffer), count, context, callback);
}

void AsyncIOObjectHandle::Start(Operation& operation, bool writing, void* buffer, DWORD count, void* context,
                                Callback callback)
{
    // A refused start leaves the outstanding operation's record, context and callback untouched;
    // only the new caller hears of it.
    if (!operation.mark.Take()) {
        callback(context, 0, ERROR_BUSY);
        return;
    }
    operation.context = context;
    operation.callback = callback;
    operation.overlapped = OVERLAPPED{};
    const BOOL started = writing ? WritePipe(handle, buffer, count, nullptr, &operation.overlapped)
                                 : ReadPipe(handle, buffer, count, nullptr, &operation.overlapped);
    // Success at once still completes through the port.
    if (started || GetLastError() == ERROR_IO_PENDING)
        return;
    const DWORD error = GetLastError();
    operation.mark.Release();
    callback(context, 0, error);
}

void AsyncIOObjectHandle::Cancel()
{
    // CancelIo ends only operations issued by the calling thread, so this must run on the thread
    // that started them.
    CancelIo(handle);
}

void AsyncIOObjectHandle::OnCompletion(OVERLAPPED* overlapped, DWORD bytes, DWORD error)
{
    Operation* operation = overlapped == &readOperation.overlapped    ? &readOperation
                           : overlapped == &writeOperation.overlapped ? &writeOperation
                                                                      : nullptr;
    if (!operation)
        return;
    // Copied before the release, because the callback may start the next operation in this slot or
    // delete the object; nothing here touches the object after the call.
    const Callback callback = operation->callback;
    void* const context = operation->context;
    operation->mark.Release();
    callback(context, bytes, error);
}

void AsyncIOObjectHandle::AssociateWithLoop()
{
    // A failed binding is logged by the loop; the handle stays open, and its
    // operations then fail at once.
    AsyncIOLoop::GetInstance()->AssociateHandle(handle, this);
}
