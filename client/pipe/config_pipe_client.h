// The configuration utility's pipe thread and connection: the general pair
// (wx_pipe_client_thread.h, wx_pipe_client_connection.h) that also keeps
// the utility's service-connected flag and its copy of the service status
// (client/state/client_status_model.h) up to date on the pipe thread,
// before the event of each change is posted. SendPipeMessage is the
// utility's one way to send to the service: it refuses while the flag says
// the service is not connected.
//
// Thread-safety: SendPipeMessage, IsServiceConnected and the status model
// are safe from any thread; the rest is as for the general pair.
#pragma once

#include "client/pipe/wx_pipe_client_connection.h"
#include "client/pipe/wx_pipe_client_thread.h"
#include "client/state/client_status_model.h"

#include <atomic>
#include <memory>

class ConfigPipeClientThread : public wxPipeClientThread {
public:
    // Pushes message onto the broadcast queue and returns true while the
    // service is connected; otherwise drops it and returns false.
    bool SendPipeMessage(std::unique_ptr<PipeMessageBase> message);

    bool IsServiceConnected() const { return serviceConnected; }
    void SetServiceConnected(bool connected) { serviceConnected = connected; }
    ClientStatusModel& GetStatusModel() { return statusModel; }

protected:
    wxPipeClientConnection* CreateConnection() override;

private:
    // False until the first connection has opened.
    std::atomic<bool> serviceConnected{false};
    ClientStatusModel statusModel;
};

class ConfigPipeClientConnection : public wxPipeClientConnection {
public:
    explicit ConfigPipeClientConnection(ConfigPipeClientThread* thread);

    void Start() override;
    void Close() override;
    // Folds a plain message or a snapshot into the status model first.
    void OnMessage(const PipeMessageBase& message) override;

private:
    ConfigPipeClientThread& configThread;
};
