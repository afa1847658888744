/*
 * Asks the servers for the link with the stored account's name and password, then queues the
 * outcome.
 */
#include "net/login/request_login_token_thread.h"

#include "net/login/login_access.h"
#include "net/protocol/server_connection.h"
#include "net/reply_codes.h"
#include "runtime/settings/user_info.h"

wxThread::ExitCode RequestLoginTokenThread::Work()
{
    // Stands as the answer when the client is refused, so that client still gets its reply.
    std::int32_t result = LoginAccessDenied;
    wxString link;
    if (MayManageAccount(reply.client)) {
        ServerConnection server;
        result = server.GetLoginHref(GetQualifiedUsername(), GetPassword(), link);
        if (result == ResultCode::InvalidPassword)
            SetPassword(wxString());
    }
    QueueReplyToConnection(
        std::make_unique<LoginTokenResultPipeMessage>(result, result == ResultCode::Ok ? link : wxString()), reply);
    return nullptr;
}
