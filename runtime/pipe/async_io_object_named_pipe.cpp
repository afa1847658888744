/*
 * Serves one instance of the pipe: creates it, waits for a client and leaves reading and writing
 * to the base class. The wait has its own record and mark, so OnCompletion can tell by the
 * record's address whether a completion ends the wait or belongs to the base class.
 */
#include "runtime/pipe/async_io_object_named_pipe.h"

#include "platform/base/last_error.h"
#include "platform/pipes/named_pipe.h"

bool AsyncIOObjectNamedPipe::Create(const wxString& name)
{
    handle = CreateNamedPipeW(name.wc_str(), PIPE_ACCESS_DUPLEX | WRITE_DAC | FILE_FLAG_OVERLAPPED,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0,
                              NMPWAIT_USE_DEFAULT_WAIT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    AssociateWithLoop();
    return true;
}

void AsyncIOObjectNamedPipe::Connect(void* context, ConnectCallback callback)
{
    if (!connectMark.Take()) {
        callback(context, ERROR_BUSY);
        return;
    }
    connectContext = context;
    connectCallback = callback;
    connectRecord = OVERLAPPED{};
    if (ConnectNamedPipe(handle, &connectRecord) || GetLastError() == ERROR_IO_PENDING)
        return;
    // A client that connected between Create and Connect shows up here as ERROR_PIPE_CONNECTED. No
    // completion follows, so the mark is released and the callback is called directly.
    const DWORD error = GetLastError();
    connectMark.Release();
    callback(context, error);
}

bool AsyncIOObjectNamedPipe::Disconnect()
{
    return DisconnectNamedPipe(handle);
}

bool AsyncIOObjectNamedPipe::GetClientCredentials(PipeClientCredentials& credentials) const
{
    return GetNamedPipeClientCredentials(handle, &credentials);
}

void AsyncIOObjectNamedPipe::OnCompletion(OVERLAPPED* overlapped, DWORD bytes, DWORD error)
{
    if (overlapped != &connectRecord) {
        AsyncIOObjectHandle::OnCompletion(overlapped, bytes, error);
        return;
    }
    // Copied first, since the callback may call Connect again and overwrite both members.
    const ConnectCallback callback = connectCallback;
    void* const context = connectContext;
    connectMark.Release();
    callback(context, error);
}
