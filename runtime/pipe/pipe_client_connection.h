// The client end of the service pipe. Opening retries every 250 ms (a loop
// timer) until the service serves the pipe or the connection is closed;
// messages given to it before it is connected are dropped. What it
// receives is ignored; each program's client connection overrides
// OnMessage.
//
// Thread-safety: used on its thread's loop thread only.
#pragma once

#include "runtime/pipe/async_io_object_file.h"
#include "runtime/pipe/pipe_connection.h"

class PipeClientConnection : public PipeConnection {
public:
    explicit PipeClientConnection(PipeThread* thread);

    void Open() override;
    void Send(const PipeMessageBase& message) override;
    // Cancels the retry, then closes.
    void Close() override;
    void OnMessage(const PipeMessageBase& message) override {}

private:
    static void RetryOpen(void* context);
    AsyncIOObjectFile& File() const { return static_cast<AsyncIOObjectFile&>(GetIOObject()); }
};
