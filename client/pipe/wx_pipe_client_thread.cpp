/*
 * Keeps a chain of connections going and fans their events out. CreateConnections opens the first
 * one, and each lost one leads to ReplaceConnection, whose timer opens the next; both use the
 * virtual CreateConnection, so a derived thread supplies its own class in one place.
 */
#include "client/pipe/wx_pipe_client_thread.h"

#include "client/pipe/pipe_events.h"
#include "client/pipe/wx_pipe_client_connection.h"

#include <algorithm>

void wxPipeClientThread::AddListener(wxEvtHandler* handler)
{
    std::lock_guard guard(listenersLock);
    if (std::find(listeners.begin(), listeners.end(), handler) == listeners.end())
        listeners.push_back(handler);
}

void wxPipeClientThread::RemoveListener(wxEvtHandler* handler)
{
    std::lock_guard guard(listenersLock);
    std::erase(listeners, handler);
}

void wxPipeClientThread::Shutdown()
{
    // Set before the loop is asked to end, so that a connection closing meanwhile is not replaced.
    shuttingDown = true;
    QuitAfterBroadcasts();
    Wait();
}

void wxPipeClientThread::PostEvent(const wxEvent& event)
{
    // A top window that is also a listener gets the event twice, once by each path.
    PostToTopWindow(event);
    std::lock_guard guard(listenersLock);
    for (wxEvtHandler* listener : listeners)
        wxQueueEvent(listener, event.Clone());
}

void wxPipeClientThread::CreateConnections()
{
    CreateConnection()->Open();
}

wxPipeClientConnection* wxPipeClientThread::CreateConnection()
{
    return new wxPipeClientConnection(this);
}

void wxPipeClientThread::ReplaceConnection()
{
    // Not at once: a service that takes connections and drops them again
    // would otherwise be asked in a busy loop, each round an event pair.
    wxPipeClientConnection* replacement = CreateConnection();
    GetLoop().AddTimer(replacement, replacement, OpenConnection);
}

void wxPipeClientThread::OpenConnection(void* connection)
{
    // Valid because ReplaceConnection passes exactly this pointer type through the void pointer.
    static_cast<wxPipeClientConnection*>(connection)->Open();
}
