/*
 * Encodes and decodes a login request, its result and the answer that carries a text. Serialize
 * writes the fields in a fixed order and the matching parser reads them back in that order, with
 * ParseBody turning a short body into null. The request and the text answer put byte lengths
 * before their variable parts, while the login result has a fixed size that CreatePipeMessage
 * checks before parsing.
 */
#include "runtime/pipe/pipe_message_body.h"

LoginPipeMessage::LoginPipeMessage() : PipeMessageBase(PipeMessageKind::Login) {}

// The password is copied byte for byte into storage of its own, since a plain ByteBuffer copy
// would share it with the caller.
LoginPipeMessage::LoginPipeMessage(const wxString& userName, const ByteBuffer& password, bool fetchConfiguration)
    : PipeMessageBase(PipeMessageKind::Login), userName(userName), password(CopyByteBuffer(password)),
      fetchConfiguration(fetchConfiguration)
{
}

bool LoginPipeMessage::Serialize(ByteBuffer& buffer) const
{
    const std::string userNameBytes = EncodePipeText(userName);
    PipeMessageBodyWriter writer;
    // Both lengths lead, so user name "ann" with a 5-byte password gives 4 + 4 + 3 + 5 + 1 = 17
    // bytes.
    writer.WriteUInt32(WireLength(userNameBytes.size()));
    writer.WriteUInt32(WireLength(password.GetDataLen()));
    writer.WriteBytes(userNameBytes);
    writer.WriteBytes(password);
    writer.WriteByte(fetchConfiguration ? 1 : 0);
    return writer.WriteFrame(PipeWireType::Login, buffer);
}

std::unique_ptr<PipeMessageBase> LoginPipeMessage::Clone() const
{
    // The constructor copies the password bytes.
    return std::make_unique<LoginPipeMessage>(userName, password, fetchConfiguration);
}

// The remaining-bytes test has to stand before ReadByte, which throws at the end: a 16-byte body
// for "ann" and a 5-byte password gives fetchConfiguration false instead of a null message.
std::unique_ptr<PipeMessageBase> ParseLoginPipeMessage(const ByteBuffer& body)
{
    return ParseBody(body, [](BinaryReader& reader) {
        const std::uint32_t userNameLength = reader.ReadUInt32();
        const std::uint32_t passwordLength = reader.ReadUInt32();
        const wxString userName = reader.ReadString(userNameLength);
        const ByteBuffer password = reader.ReadBytes(passwordLength);
        // Older senders end the body after the password.
        const bool fetchConfiguration = reader.GetRemaining() > 0 && reader.ReadByte() != 0;
        return std::make_unique<LoginPipeMessage>(userName, password, fetchConfiguration);
    });
}

LoginResultPipeMessage::LoginResultPipeMessage() : PipeMessageBase(PipeMessageKind::LoginResult) {}

LoginResultPipeMessage::LoginResultPipeMessage(std::int32_t result, std::int64_t quota, std::int64_t quotaUsed,
                                               std::int32_t encryptionType)
    : PipeMessageBase(PipeMessageKind::LoginResult), result(result), quota(quota), quotaUsed(quotaUsed),
      encryptionType(encryptionType)
{
}

bool LoginResultPipeMessage::Serialize(ByteBuffer& buffer) const
{
    PipeMessageBodyWriter writer;
    writer.WriteInt32(result);
    // The signed value keeps its bit pattern, so -1 travels as eight FF bytes and ReadInt64 gives
    // -1 again.
    writer.WriteInt64(quota);
    writer.WriteInt64(quotaUsed);
    writer.WriteInt32(encryptionType);
    return writer.WriteFrame(PipeWireType::LoginResult, buffer);
}

std::unique_ptr<PipeMessageBase> LoginResultPipeMessage::Clone() const
{
    return std::make_unique<LoginResultPipeMessage>(*this);
}

std::unique_ptr<PipeMessageBase> ParseLoginResultPipeMessage(const ByteBuffer& body)
{
    return ParseBody(body, [](BinaryReader& reader) {
        const std::int32_t result = reader.ReadInt32();
        const std::int64_t quota = reader.ReadInt64();
        const std::int64_t quotaUsed = reader.ReadInt64();
        const std::int32_t encryptionType = reader.ReadInt32();
        return std::make_unique<LoginResultPipeMessage>(result, quota, quotaUsed, encryptionType);
    });
}

LoginTokenResultPipeMessage::LoginTokenResultPipeMessage() : PipeMessageBase(PipeMessageKind::LoginTokenResult) {}

LoginTokenResultPipeMessage::LoginTokenResultPipeMessage(std::int32_t result, const wxString& text)
    : PipeMessageBase(PipeMessageKind::LoginTokenResult), result(result), text(text)
{
}

bool LoginTokenResultPipeMessage::Serialize(ByteBuffer& buffer) const
{
    const std::string textBytes = EncodePipeText(text);
    PipeMessageBodyWriter writer;
    writer.WriteInt32(result);
    // The length counts encoded bytes, so it is taken from textBytes and not from text.
    writer.WriteUInt32(WireLength(textBytes.size()));
    writer.WriteBytes(textBytes);
    return writer.WriteFrame(PipeWireType::LoginTokenResult, buffer);
}

std::unique_ptr<PipeMessageBase> LoginTokenResultPipeMessage::Clone() const
{
    return std::make_unique<LoginTokenResultPipeMessage>(*this);
}

std::unique_ptr<PipeMessageBase> ParseLoginTokenResultPipeMessage(const ByteBuffer& body)
{
    return ParseBody(body, [](BinaryReader& reader) {
        const std::int32_t result = reader.ReadInt32();
        const wxString text = reader.ReadString(reader.ReadUInt32());
        return std::make_unique<LoginTokenResultPipeMessage>(result, text);
    });
}
