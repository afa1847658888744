// The client end of the service pipe. Opening retries every 250 ms (a loop
// timer) until the service serves the pipe or the connection is closed;
// messages given to it before it is connected are dropped. Once connected
// it waits for the status snapshot, which the service sends first: when
// none has come within the state timeout, the wait ends with an error
// ("The service sent no status.") and the connection closes, so that a
// program waiting for its first state learns it through Close. What it
// receives is ignored; each program's client connection overrides
// OnMessage (and Close, to learn that the connection has ended).
//
// Thread-safety: used on its thread's loop thread only.
#pragma once

#include "runtime/pipe/async_io_object_file.h"
#include "runtime/pipe/pipe_connection.h"

class PipeClientConnection : public PipeConnection {
public:
    static constexpr DWORD DefaultStateTimeout = 30000;

    explicit PipeClientConnection(PipeThread* thread);

    void Open() override;
    void Send(const PipeMessageBase& message) override;
    // Cancels the retry and what is outstanding, then closes.
    void Close() override;
    void OnMessage(const PipeMessageBase& message) override {}

    // REQUIRES: before Open.
    void SetStateTimeout(DWORD milliseconds) { stateTimeout = milliseconds; }

protected:
    void Receive(const PipeMessageBase& message) override;

private:
    static void RetryOpen(void* context);
    static void OnStateTimedOut(void* context);
    AsyncIOObjectFile& File() const { return static_cast<AsyncIOObjectFile&>(GetIOObject()); }

    DWORD stateTimeout = DefaultStateTimeout;
};
