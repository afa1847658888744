/*
 * Turns a wire type id and a received body into a message. CreatePipeMessage first refuses
 * oversized bodies and unusable ids, then picks one parser by id; a parser may still return null
 * for a body that is too short.
 */
#include "runtime/pipe/pipe_message_body.h"

namespace {

// Ids within the range that no message of the system carries.
bool IsRefusedWireType(std::uint32_t wireTypeId)
{
    switch (wireTypeId) {
    case 20: case 26: case 27: case 28: case 29: case 30: case 31: case 37: case 38:
    case 42: case 43: case 44: case 45: case 46: case 47: case 62: case 67: case 77:
        return true;
    default:
        return false;
    }
}

// result 4 + quota 8 + quotaUsed 8 + encryptionType 4, as LoginResultPipeMessage::Serialize writes
// them.
constexpr size_t LoginResultBodyLength = 24;

} // namespace

std::unique_ptr<PipeMessageBase> CreatePipeMessage(std::uint32_t wireTypeId, const ByteBuffer& body)
{
    if (!IsPipeMessageBodyLengthAllowed(body.GetDataLen()))
        return nullptr;
    // Has to precede the switch, whose default would hand ids such as 20 or 90 to ParsePipeMessage
    // as plain codes.
    if (wireTypeId > PipeWireType::Highest || IsRefusedWireType(wireTypeId))
        return nullptr;
    switch (wireTypeId) {
    case PipeWireType::Update:
        return ParseUpdatePipeMessage(body);
    case PipeWireType::Login:
        return ParseLoginPipeMessage(body);
    case PipeWireType::LoginResult:
        if (body.GetDataLen() < LoginResultBodyLength)
            return nullptr;
        return ParseLoginResultPipeMessage(body);
    case PipeWireType::Encryption:
        return ParseEncryptionPipeMessage(body);
    case PipeWireType::LoginTokenResult:
        return ParseLoginTokenResultPipeMessage(body);
    case PipeWireType::State:
        return ParseStatePipeMessage(body);
    case PipeWireType::SetProxyAuthInfo:
        return ParseSetProxyAuthInfoPipeMessage(body);
    case PipeWireType::SetNetworkSharePassword:
        return ParseSetNetworkSharePasswordPipeMessage(body);
    default:
        return ParsePipeMessage(wireTypeId, body);
    }
}
