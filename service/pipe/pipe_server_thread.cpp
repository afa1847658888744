/*
 * Opens two pipe connections over one shared server object, whose handler passes each message,
 * with its connection and the client's credentials, to this thread's dispatcher.
 */
#include "service/pipe/pipe_server_thread.h"

#include "runtime/pipe/pipe_server_connection.h"

#include <memory>

PipeServerThread::PipeServerThread(RestoresThreadHolder& restores) : dispatcher(*this, restores)
{
}

void PipeServerThread::CreateConnections()
{
    const auto server = std::make_shared<PipeServer>(
        [this](PipeServerConnection& connection, const PipeMessageBase& message,
               const PipeClientCredentials& client) { dispatcher.Dispatch(connection, message, client); });
    (new PipeServerConnection(this, server))->Open();
    (new PipeServerConnection(this, server))->Open();
}
