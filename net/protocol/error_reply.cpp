/*
 * Turns the data server's error replies into result codes. One function reads a reply the caller
 * already holds; the other first takes what is queued on the connection and then cuts the number
 * out of it. Both look for the number after the first colon and return UnrecognizedResponse when
 * they cannot read one.
 */
#include "net/protocol/error_reply.h"

#include "net/reply_codes.h"
#include "net/socket/socket_client.h"
#include "runtime/text/peer_text.h"

#include <string>

std::int32_t ParseErrorReply(const wxString& reply, wxString* message)
{
    const int colon = reply.Find(L':');
    if (colon == wxNOT_FOUND)
        return ResultCode::UnrecognizedResponse;
    size_t position = size_t(colon) + 1;
    while (position < reply.size() && reply[position] == L' ')
        ++position;
    if (position < reply.size() && reply[position] == L'+')
        ++position;
    const size_t numberStart = position;
    if (position < reply.size() && reply[position] == L'-')
        ++position;
    while (position < reply.size() && (reply[position] >= L'0' && reply[position] <= L'9'))
        ++position;
    std::int32_t code = 0;
    if (!ParseWholeNumber(std::string_view(reply.Mid(numberStart, position - numberStart).utf8_str().data()), code))
        return ResultCode::UnrecognizedResponse;
    // For "error:-5 a.txt\n" position is 8 and start is 9, so Mid takes 15 - 9 - 1 = 5 characters:
    // "a.txt". The last character is dropped without a look at it, so a caller that wants the
    // message passes the line with its "\n".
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
    // With neither a blank nor a newline, end is npos and substr limits the huge count to the rest
    // of the text.
    const std::size_t end = text.find_first_of(" \n", colon + 1);
    std::int32_t code = 0;
    if (!ParseWholeNumber(std::string_view(text).substr(colon + 1, end - colon - 1), code))
        return ResultCode::UnrecognizedResponse;
    return code;
}
