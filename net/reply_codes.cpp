#include "net/reply_codes.h"

#include "runtime/log/log.h"

namespace {

struct ReplyCode {
    const wchar_t* text;
    std::int32_t result;
};

constexpr ReplyCode replyCodes[] = {
    {L"USER CREATION FAILED", ResultCode::UserCreationFailed},
    {L"COULD NOT FIND USER", ResultCode::UserNotFound},
    {L"INVALID PASSWORD", ResultCode::InvalidPassword},
    {L"NO USER SENT", ResultCode::MissingField},
    {L"NO MACHINE SENT", ResultCode::MissingField},
    {L"NO PASSWORD SENT", ResultCode::MissingField},
    {L"NO EMAIL ADDRESS SENT", ResultCode::MissingField},
    {L"COULD NOT FIND MACHINE", ResultCode::MachineNotFound},
    {L"CLIENT UPGRADE REQUIRED", ResultCode::ClientUpgradeRequired},
    {L"ENCRYPTION ALREADY SET", ResultCode::EncryptionAlreadySet},
    {L"INVALID EMAIL ADDRESS", ResultCode::InvalidEmailAddress},
    {L"REFERRAL DUPLICATE MACHINE ID", ResultCode::DuplicateMachineId},
    {L"PRO USER MACHINE CREATION INVALID", ResultCode::MachineCreationFailed},
    {L"MACHINE CREATION FAILED", ResultCode::MachineCreationFailed},
    {L"TOO MANY MACHINES", ResultCode::MachineCreationFailed},
    {L"ADMIN IS PARTNERLESS", ResultCode::ServerDbError},
    {L"USER QUOTA INITIALIZATION FAILED", ResultCode::ServerDbError},
    {L"DB ERROR", ResultCode::ServerDbError},
    {L"MACHINE TRANSFER FAILED", ResultCode::MachineTransferFailed},
    {L"INVALID TREE POSITION", ResultCode::InvalidTreePosition},
    {L"UNRECOGNIZED DOMAIN", ResultCode::UnrecognizedDomain},
    {L"PASSWORD NOT COMPLEX ENOUGH", ResultCode::PasswordNotComplex},
    {L"PASSWORD CHANGE REQUIRED", ResultCode::PasswordChangeRequired},
    // The machine information request's answer to a key fingerprint that
    // is not the one the machine's data was enciphered with.
    {L"MISMATCHED KEY", ResultCode::EncryptionKeyMismatch},
};

} // namespace

std::int32_t ParseServerReply(const wxString& reply)
{
    if (reply.Upper() == L"OK")
        return ResultCode::Ok;
    const wxString prefix = L"ERROR: ";
    if (!reply.StartsWith(prefix)) {
        LogError("Unrecognized response from servers: %s", reply);
        return ResultCode::UnrecognizedResponse;
    }
    const wxString code = reply.Mid(prefix.length()).Upper();
    for (const ReplyCode& entry : replyCodes) {
        if (code == entry.text)
            return entry.result;
    }
    LogError("Unrecognized server error: %s", code);
    return ResultCode::UnknownServerError;
}
