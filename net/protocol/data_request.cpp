/*
 * Carries a text request and its reply over the data connection and turns each failure into one
 * result code. RequestReplyLine runs the whole exchange through the other helpers: open, send,
 * receive a line, check it for an error. A connection that failed or brought an error reply is
 * closed, so no later request starts on it.
 */
#include "net/protocol/data_request.h"

#include "net/protocol/error_reply.h"
#include "net/reply_codes.h"
#include "net/socket/server_silence.h"
#include "net/socket/socket_client.h"
#include "runtime/threads/stop_utils.h"

#include <algorithm>
#include <strings.h>

std::int32_t SendOnDataConnection(ServerConnection& server, SocketClient** connection, const void* data,
                                  std::size_t length)
{
    if ((*connection)->Send(data, length))
        return ResultCode::Ok;
    // A server that refuses a request may have sent its reason already, so this is read before the
    // connection is closed.
    const std::int32_t reason = ReadPendingServerError(**connection);
    const std::int32_t failure =
        FailureOrSilence(**connection, reason == ResultCode::UnrecognizedResponse ? ResultCode::SendFailed : reason);
    server.CloseConnection(true, connection);
    // A requested stop outranks the failure, since the stop itself can make the send fail.
    return IsStopRequested() ? CancelCode::User : failure;
}

std::int32_t SendOnDataConnection(ServerConnection& server, SocketClient** connection, const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    return SendOnDataConnection(server, connection, bytes.data(), bytes.length());
}

std::int32_t DropAfterFailedReceive(ServerConnection& server, SocketClient** connection, std::int32_t failure)
{
    failure = FailureOrSilence(**connection, failure);
    server.CloseConnection(true, connection);
    return IsStopRequested() ? CancelCode::User : failure;
}

bool IsErrorReply(const char* text, std::size_t length)
{
    // The length is tested first, as the text need not end with a null; "ERROR 5" matches, "erro"
    // does not.
    return length >= 5 && strncasecmp(text, "error", 5) == 0;
}

bool ReceiveLine(SocketClient& connection, std::string& text, std::size_t maxLength)
{
    while (text.find('\n') == std::string::npos) {
        if (text.size() >= maxLength)
            return false;
        char buffer[8192];
        // Asks only for the room left: with maxLength 10000 and 8192 bytes held, at most 1808
        // more. The text may run on past the line feed.
        std::size_t size = std::min(sizeof buffer, maxLength - text.size());
        if (!connection.Receive(buffer, size) || size == 0)
            return false;
        text.append(buffer, size);
    }
    return true;
}

std::int32_t OpenDataConnection(ServerConnection& server, SocketClient** connection)
{
    if (IsStopRequested())
        return CancelCode::User;
    return server.GetDataConnection(connection);
}

std::int32_t RequestReplyLine(ServerConnection& server, SocketClient** connection, const wxString& request,
                              std::string& reply)
{
    std::int32_t result = OpenDataConnection(server, connection);
    if (result == ResultCode::Ok)
        result = SendOnDataConnection(server, connection, request);
    if (result != ResultCode::Ok)
        return result;
    if (!ReceiveLine(**connection, reply))
        return DropAfterFailedReceive(server, connection, ResultCode::NoReply);
    if (!IsErrorReply(reply.data(), reply.size()))
        return ResultCode::Ok;
    server.CloseConnection(true, connection);
    return ParseErrorReply(wxString::FromUTF8(reply.data(), reply.size()));
}
