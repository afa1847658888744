// What the configuration utility's windows use of the program around them:
// the service behind the pipe, the network shares, the cache of file
// attributes and what the shell's views share. The application object
// gives it to the first window, which hands on what its own windows need;
// a test gives a stand-in of its own.
//
// Thread-safety: SendPipeMessage, IsServiceConnected and IsBackupRunning on
// any thread; the rest on the GUI thread.
#pragma once

#include "conf/panels/pipe_message_sender.h"
#include "conf/selection/shell_view_resources.h"

class ConfigPipeClientThread;
class NetworkShareList;
class StatCache;

class UtilityServices {
public:
    // Takes the message; true when queued for the service, false (message
    // dropped) while the service is not connected or no pipe thread runs.
    virtual bool SendPipeMessage(std::unique_ptr<PipeMessageBase> message) = 0;
    virtual bool IsServiceConnected() const = 0;
    // Flag 0 of the service status: a backup runs.
    virtual bool IsBackupRunning() const = 0;
    // Null when no pipe thread runs.
    virtual ConfigPipeClientThread* GetPipeThread() const = 0;
    virtual NetworkShareList& GetShareList() = 0;
    // The one cache of file attributes of the utility (any thread).
    virtual StatCache& GetStatCache() = 0;
    virtual ShellViewResources GetShellViewResources() = 0;

protected:
    ~UtilityServices() = default;
};

// A sender to the service through services, which must outlive it.
inline PipeMessageSender SenderTo(UtilityServices& services)
{
    return [&services](std::unique_ptr<PipeMessageBase> message) {
        return services.SendPipeMessage(std::move(message));
    };
}
