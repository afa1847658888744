#include "net/protocol/error_reply.h"

#include "net/reply_codes.h"
#include "net/socket/socket_client.h"

#include <cstdlib>
#include <string>

std::int32_t ParseErrorReply(const wxString& reply, wxString* message)
{
    const int colon = reply.Find(L':');
    if (colon == wxNOT_FOUND)
        return ResultCode::UnrecognizedResponse;
    size_t position = size_t(colon) + 1;
    while (position < reply.size() && reply[position] == L' ')
        ++position;
    if (position < reply.size() && (reply[position] == L'-' || reply[position] == L'+'))
        ++position;
    while (position < reply.size() && (reply[position] >= L'0' && reply[position] <= L'9'))
        ++position;
    const std::int32_t code = std::int32_t(std::atol(reply.Mid(size_t(colon) + 1, position - size_t(colon) - 1).utf8_str()));
    if (message) {
        // The character that ends the number (the blank) is passed over.
        const size_t start = position + 1;
        *message = start < reply.size() ? reply.Mid(start, reply.size() - start - 1) : wxString();
    }
    return code;
}

std::int32_t ReadPendingServerError(SocketClient& connection)
{
    char buffer[8192];
    std::size_t size = sizeof buffer;
    if (connection.TryReceive(buffer, size) != TryReceiveData)
        return ResultCode::UnrecognizedResponse;
    std::string text(buffer, size);
    while (text.rfind("ack\n", 0) == 0)
        text.erase(0, 4);
    const std::size_t colon = text.find(':');
    if (text.empty() || colon == std::string::npos)
        return ResultCode::UnrecognizedResponse;
    return std::int32_t(std::atol(text.c_str() + colon + 1));
}
