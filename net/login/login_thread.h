// LoginThread: checks an account with the servers for a LoginPipeMessage
// and brings the machine's account settings in line (user name, password,
// encryption type, user key, quota); with the message's fetch flag it also
// downloads and applies the server configuration and fetches the first
// manifest. Replies exactly once, with a LoginResultPipeMessage, on every
// path. For a client that is no administrator the login is only a check:
// it is answered the same way, and nothing is stored, deleted or changed.
//
// Detached: the service's pipe dispatcher creates and runs one per login
// message, and it deletes itself when its work ends.
#pragma once

#include "net/login/pipe_reply_address.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/threads/stoppable_thread.h"

#include <cstdint>

class ServerConnection;

class LoginThread : public StoppableThread {
public:
    // Copies the message. From an administrator, an empty password for the
    // stored user name (with case) stands for the stored password, and an
    // empty name with it for the stored account: the account's name is a
    // protected value that only root can read, so an administrator who is
    // not root logs in automatically without knowing it.
    LoginThread(const LoginPipeMessage& message, const PipeReplyAddress& reply);

protected:
    ExitCode Work() override;

private:
    // The space used, unless quota is -1 (none); on failure both are 0.
    std::int32_t QuerySpaceUsed(ServerConnection& server, std::int64_t& quota, std::int64_t& used) const;
    // Steps after a successful machine-information request; the result of
    // the reply, with quota and used as the servers reported them.
    std::int32_t CompleteLogin(ServerConnection& server, std::int64_t& quota, std::int64_t& used,
                               std::int32_t encryptionType);
    // The server configuration, then the first manifest; the result of
    // the reply (a configuration that could not be applied is a failure).
    std::int32_t FetchConfiguration(ServerConnection& server);
    // Failures are only logged: the login stands without the manifest.
    void FetchFirstManifest(ServerConnection& server) const;
    void Reply(std::int32_t result, std::int64_t quota, std::int64_t used, std::int32_t encryptionType) const;

    const PipeReplyAddress reply;
    wxString userName;
    ByteBuffer password;
    const bool fetchConfiguration;
};
