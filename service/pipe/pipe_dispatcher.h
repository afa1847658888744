// The service's pipe dispatcher: turns each message a client sends into an
// action of the service. Every local user can connect to the pipe, so what
// a client may do is decided per message from the credentials of its
// connection, never from anything the message says (pipe_access.h): a
// request only an administrator may make is refused for anyone else,
// logged with the client's uid, changes nothing and, where its kind has a
// reply, is answered with access denied.
//
// Actions that take long (logins, backups, tests, restores, the VSS file
// list) run on threads of their own, so the pipe thread never waits on the
// network or the disks.
//
// Thread-safety: Dispatch runs on the pipe thread, one message at a time.
#pragma once

#include "platform/pipes/client_credentials.h"
#include "runtime/pipe/pipe_messages.h"

#include <memory>
#include <set>

class PipeReplySink;
class PipeServerConnection;
class PipeThread;
class RestoresThreadHolder;

class PipeDispatcher {
public:
    // thread: the service's pipe thread, whose queues carry events and
    // replies; restores: the application's record of the restores thread.
    PipeDispatcher(PipeThread& thread, RestoresThreadHolder& restores);
    // Closes the reply sink: a login thread still running then replies to
    // no one.
    ~PipeDispatcher();

    void Dispatch(PipeServerConnection& connection, const PipeMessageBase& message,
                  const PipeClientCredentials& client);

private:
    void DispatchCommand(PipeServerConnection& connection, const PipeMessage& command,
                         const PipeClientCredentials& client);
    void StartLogin(PipeServerConnection& connection, const LoginPipeMessage& login,
                    const PipeClientCredentials& client);
    void SetEncryption(const EncryptionPipeMessage& request);

    PipeThread& thread;
    RestoresThreadHolder& restores;
    // The login threads' way to the pipe thread's queue, which goes with
    // the thread.
    const std::shared_ptr<PipeReplySink> replies;
    // Users whose data-protection folder was made; the pipe thread's own.
    std::set<DWORD> protectFoldersMade;
};
