// PipeServerThread: the service's pipe thread. It keeps two instances of
// the service pipe waiting for clients (each connect opens the next one,
// runtime/pipe/pipe_server_connection.h) and hands every received message
// to the dispatcher (pipe_dispatcher.h). Its broadcast queue is the
// service's event queue: every agent and monitor pushes its events there,
// and the pipe thread folds them into the status model and sends them to
// every client.
//
// Thread-safety: as PipeThread; created and run by the application object,
// which quits its loop and deletes it at stop.
#pragma once

#include "runtime/pipe/pipe_thread.h"
#include "service/pipe/pipe_dispatcher.h"

class PipeServerThread : public PipeThread {
public:
    explicit PipeServerThread(RestoresThreadHolder& restores);

protected:
    void CreateConnections() override;

private:
    PipeDispatcher dispatcher;
};
