// A server instance of the service pipe: waits for one client, then reads
// and writes like any pipe handle. It learns the client's process, user and
// group when the client connects.
//
// Thread-safety: used on the loop thread only.
#pragma once

#include "runtime/pipe/async_io_object_handle.h"

#include "platform/pipes/client_credentials.h"

#include <wx/string.h>

class AsyncIOObjectNamedPipe : public AsyncIOObjectHandle {
public:
    // The error is 0 on success; ERROR_PIPE_CONNECTED (the client came
    // first) is a success for the caller too.
    using ConnectCallback = void (*)(void* context, DWORD error);

    // Creates a duplex, overlapped, byte-mode instance with unlimited
    // instances and bound to the loop; false when it cannot be created (a
    // failed binding is logged and the instance still counts).
    // REQUIRES: no handle yet; the process's loop exists.
    bool Create(const wxString& name);

    // Waits for a client. The callback is called at once with ERROR_BUSY
    // while a connect is outstanding, and with the error of a connect that
    // ends at once (ERROR_PIPE_CONNECTED among them); otherwise it comes
    // through the loop.
    void Connect(void* context, ConnectCallback callback);

    // Ends the connection; outstanding reads and writes end with an error.
    bool Disconnect();

    // The connected client as it was when it connected.
    bool GetClientCredentials(PipeClientCredentials& credentials) const;

    void OnCompletion(OVERLAPPED* overlapped, DWORD bytes, DWORD error) override;

private:
    OVERLAPPED connectRecord{};
    BusyMark connectMark;
    void* connectContext = nullptr;
    ConnectCallback connectCallback = nullptr;
};
