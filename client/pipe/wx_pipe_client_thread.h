// The pipe thread of a desktop program: it keeps one client connection to
// the service (wx_pipe_client_connection.h) for as long as the program runs,
// replacing it whenever it is lost, and delivers what the connection
// receives, and each change of the connection, as GUI events
// (pipe_events.h): a copy to the application's top window and one to each
// listener window. A program sends to the service by pushing onto the
// thread's broadcast queue; a message pushed while no connection is open is
// dropped, never kept for later.
//
// Listeners are the thread's, not a connection's, so a window registered
// once keeps receiving events across reconnects. Events are only queued on
// the pipe thread; their handlers run later on the GUI thread.
//
// Life: Run → the first connection opens, retrying every 250 ms while the
// service is away → connected and lost alternately → Shutdown (no more
// replacements, the loop ends, the thread is waited for) → deleted by the
// application.
//
// Thread-safety: AddListener, RemoveListener and Shutdown are called on the
// GUI thread, the queues from any thread; the rest belongs to the pipe thread.
#pragma once

#include "runtime/pipe/pipe_thread.h"

#include <wx/event.h>

#include <atomic>
#include <mutex>
#include <vector>

class wxPipeClientConnection;

class wxPipeClientThread : public PipeThread {
public:
    // A handler is registered at most once; removing one that is not
    // registered does nothing. REQUIRES: a window removes itself before it
    // is destroyed.
    void AddListener(wxEvtHandler* handler);
    void RemoveListener(wxEvtHandler* handler);

    // Ends the thread at the program's exit, once what was pushed onto the
    // broadcast queue before has gone to the connection: a connection lost
    // from now on is not replaced. Returns once the thread has ended; the
    // caller then deletes it (which deletes the remaining connection).
    void Shutdown();
    bool IsShuttingDown() const { return shuttingDown; }

    // Queues a copy of event to the top window and to each listener.
    // REQUIRES: on the pipe thread.
    void PostEvent(const wxEvent& event);

    // A connection lost: a new one of the thread's class, which first tries
    // to open one timer delay later. REQUIRES: on the pipe thread.
    void ReplaceConnection();

protected:
    void CreateConnections() override;
    // A new, unopened connection of the thread's class.
    virtual wxPipeClientConnection* CreateConnection();

private:
    static void OpenConnection(void* connection);

    // Held while events are queued, so that a window that has removed
    // itself receives none afterwards and may be destroyed.
    std::mutex listenersLock;
    std::vector<wxEvtHandler*> listeners; // guarded by listenersLock
    std::atomic<bool> shuttingDown{false};
};
