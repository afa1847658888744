// The desktop programs' client connection to the service: a pipe client
// connection (runtime/pipe/pipe_client_connection.h) of a
// wxPipeClientThread that turns each received message of an evented kind
// into a GUI event and tells the GUI when the connection is made and lost:
//
//   kind                 event
//   plain                wxPipeMessageEvent with a clone of the message
//   update               wxUpdatePipeMessageEvent with a clone
//   login result         wxLoginResultEvent with its four values
//   login token result   wxLoginTokenResultEvent with result and text
//   state                wxStatePipeMessageEvent with a clone
//   any other            none
//
// Opening posts a wxServiceConnectionEvent with disconnected 0; the first
// Close posts one with disconnected 1 and has the thread replace the
// connection (unless it is shutting down). Close is entered again while I/O
// of the connection is outstanding; only the first entry tells the GUI and
// asks for a replacement, so each connection gives one "connected", one
// "disconnected" and one replacement.
//
// Thread-safety: used on its thread's loop thread only.
#pragma once

#include "runtime/pipe/pipe_client_connection.h"

class wxPipeClientThread;

class wxPipeClientConnection : public PipeClientConnection {
public:
    explicit wxPipeClientConnection(wxPipeClientThread* thread);

    void Start() override;
    void Close() override;
    void OnMessage(const PipeMessageBase& message) override;

protected:
    wxPipeClientThread& GetClientThread() const { return clientThread; }

private:
    wxPipeClientThread& clientThread;
};
