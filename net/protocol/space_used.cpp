/*
 * Asks the server how many bytes an account uses: one request goes out, one reply line comes back
 * and is read as a decimal number.
 */
#include "net/api/basic_credential.h"
#include "net/protocol/data_request.h"
#include "net/protocol/server_connection.h"
#include "net/reply_codes.h"
#include "runtime/log/log.h"

#include <cstdio>
#include <string>

std::int32_t ServerConnection::GetSpaceUsed(const wxString& userName, const ByteBuffer& password,
                                            const wxString& machineId, std::int64_t* bytesUsed)
{
    const wxString request =
        L"user_spaceused\n" + BuildBasicCredential(userName, password, true) + L":" + machineId + L"\n";
    SocketClient* connection = nullptr;
    std::string text;
    const std::int32_t result = RequestReplyLine(*this, &connection, request, text);
    if (result != ResultCode::Ok)
        return result;
    long long used = 0;
    // Leading blanks and text after the number are accepted. *bytesUsed is written only after this
    // succeeds, so a failed call leaves the caller's value as it was.
    if (std::sscanf(text.c_str(), "%lld", &used) != 1) {
        LogInfo("Invalid spaceused response: %s", wxString::FromUTF8(text.data(), text.size()));
        CloseConnection(true, &connection);
        return ResultCode::UnknownServerError;
    }
    *bytesUsed = used;
    CloseConnection(false, &connection);
    return ResultCode::Ok;
}
