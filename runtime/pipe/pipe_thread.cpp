/*
 * Carries messages from other threads to the pipe connections on one loop thread. Work opens the
 * port, has the derived class create its connections, arms a wait on each queue's event and runs
 * the loop until it quits. Each queue callback empties its queue through Send and arms its wait
 * again before it returns.
 */
#include "runtime/pipe/pipe_thread.h"

#include "runtime/pipe/pipe_client_connection.h"

PipeThread::PipeThread() : StoppableThread(wxTHREAD_JOINABLE)
{
}

PipeThread::~PipeThread()
{
    // The member map is emptied before the deletes, so a connection that unregisters itself while
    // being deleted finds no entry and cannot alter the map being walked.
    const std::map<PipeConnectionId, PipeConnection*> remaining = std::move(connections);
    connections.clear();
    for (const auto& [id, connection] : remaining)
        delete connection;
}

PipeConnectionId PipeThread::AddConnection(PipeConnection* connection)
{
    // Ids count up instead of filling gaps, so a late addressed message does not reach a newer
    // connection.
    const PipeConnectionId id = nextConnectionId++;
    connections.emplace(id, connection);
    return id;
}

bool PipeThread::RemoveConnection(PipeConnection* connection)
{
    const auto entry = connections.find(connection->GetId());
    // The pointer must match as well as the id, so a connection can remove only its own entry.
    if (entry == connections.end() || entry->second != connection)
        return false;
    connections.erase(entry);
    return true;
}

PipeClientConnection* PipeThread::CreateClientConnection()
{
    return new PipeClientConnection(this);
}

wxThread::ExitCode PipeThread::Work()
{
    SetNameForCurrent("pipe");
    // Without a port there is no loop to run; the failure has been logged.
    if (!loop.CreatePort())
        return nullptr;
    CreateConnections();
    loop.WaitForHandle(broadcastQueue.GetEvent(), this, OnBroadcastQueue);
    loop.WaitForHandle(addressedQueue.GetEvent(), this, OnAddressedQueue);
    loop.Run();
    return nullptr;
}

void PipeThread::QuitAfterBroadcasts()
{
    // Deferred calls run in order on the loop, after anything pushed before.
    loop.Defer(this, [](void* context) {
        auto* thread = static_cast<PipeThread*>(context);
        // The queue's wait may not have fired yet, so the queue is emptied here before the quit.
        thread->SendBroadcasts();
        thread->loop.Quit();
    });
}

void PipeThread::SendBroadcasts()
{
    // Send never removes a connection at once (removal is deferred), so the
    // set stays as it is while it is walked.
    while (const std::unique_ptr<PipeMessageBase> message = broadcastQueue.Pop()) {
        for (const auto& [id, connection] : connections)
            connection->Send(*message);
    }
}

void PipeThread::OnBroadcastQueue(void* context)
{
    auto* thread = static_cast<PipeThread*>(context);
    thread->SendBroadcasts();
    thread->loop.WaitForHandle(thread->broadcastQueue.GetEvent(), thread, OnBroadcastQueue);
}

void PipeThread::OnAddressedQueue(void* context)
{
    auto* thread = static_cast<PipeThread*>(context);
    while (const std::unique_ptr<AddressedMessage> entry = thread->addressedQueue.Pop()) {
        const auto target = thread->connections.find(entry->connection);
        // A message whose connection has gone in the meantime is dropped.
        if (target != thread->connections.end() && entry->message)
            target->second->Send(*entry->message);
    }
    thread->loop.WaitForHandle(thread->addressedQueue.GetEvent(), thread, OnAddressedQueue);
}
