/*
 * Fetches a machine's quota and encryption type. A stop request ends the call before anything is
 * built; otherwise a request with credentials is sent and its text reply goes to
 * ParseMachineInfoBody. A failed send returns with the caller's outputs untouched, while a failed
 * parse still copies back what was read.
 */
#include "net/api/api_request.h"
#include "net/api/machine_info_body.h"
#include "net/http/escape_uri_component.h"
#include "net/protocol/server_connection.h"
#include "net/reply_codes.h"
#include "runtime/threads/stop_utils.h"

std::int32_t ServerConnection::MachineGetInfo(const wxString& alias, const wxString& userName,
                                              const ByteBuffer& password, const wxString& machineId,
                                              const wxString& sidHash, const wxString& adapterHash,
                                              std::int64_t* quota, std::int32_t* encryptionType,
                                              const wxString& keyHash)
{
    if (IsStopRequested())
        return CancelCode::User;
    // Alias alone is escaped here, so machineId and the hashes must already be fit for a query.
    wxString uri = L"/client/machine_get_info?machineid=" + machineId + L"&alias=" + EscapeUriComponent(alias) +
                   L"&sid=" + sidHash + L"&mac=" + adapterHash;
    if (!keyHash.empty())
        uri += L"&key_hash=" + keyHash;
    ApiRequest request(*this, uri);
    request.SendMultiDc();
    request.SetCredential(userName, password);
    wxString body;
    const std::int32_t result = request.SendForText(body);
    if (result != ResultCode::Ok)
        return result;
    // Outputs keep what was read even when a later key fails.
    std::int64_t quotaRead = quota ? *quota : 0;
    // Starting from the caller's value leaves it unchanged when its key is not read.
    std::int32_t typeRead = encryptionType ? *encryptionType : 0;
    const std::int32_t parsed = ParseMachineInfoBody(body, quotaRead, typeRead);
    if (quota)
        *quota = quotaRead;
    if (encryptionType)
        *encryptionType = typeRead;
    return parsed;
}
