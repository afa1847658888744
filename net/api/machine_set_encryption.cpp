/*
 * Sets a machine's encryption type through a request with credentials. A failed send returns its
 * own code; after a successful one the result is what ParseServerReply reads from the reply's
 * body.
 */
#include "net/api/api_request.h"
#include "net/protocol/server_connection.h"
#include "net/reply_codes.h"

std::int32_t ServerConnection::MachineSetEncryption(const wxString& userName, const ByteBuffer& password,
                                                    const wxString& machineId, std::int32_t encryptionType)
{
    ApiRequest request(*this, wxString::Format(L"/client/machine_set_encryption?machineid=%s&encryption=%d",
                                               machineId, encryptionType));
    request.SetCredential(userName, password);
    const std::int32_t result = request.Send();
    return result != ResultCode::Ok ? result : ParseServerReply(request.BodyText());
}
