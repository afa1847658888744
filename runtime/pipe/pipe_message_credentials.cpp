/*
 * Moves an encryption setting, a proxy password and a network share password between message
 * objects and frame bodies. Serialize writes the byte length of a variable-length field ahead of
 * its bytes, and the matching parser reads the same fields in the same order, so the two sides
 * must change together. The parsers run inside ParseBody, which turns a length that reaches past
 * the body into a null result.
 */
#include "runtime/pipe/pipe_message_body.h"

EncryptionPipeMessage::EncryptionPipeMessage() : PipeMessageBase(PipeMessageKind::Encryption) {}

EncryptionPipeMessage::EncryptionPipeMessage(std::int32_t encryptionType, const ByteBuffer& userKey)
    : PipeMessageBase(PipeMessageKind::Encryption), encryptionType(encryptionType), userKey(CopyByteBuffer(userKey))
{
}

bool EncryptionPipeMessage::Serialize(ByteBuffer& buffer) const
{
    PipeMessageBodyWriter writer;
    writer.WriteInt32(encryptionType);
    // A 16-byte key gives a body of 4 + 4 + 16 = 24 bytes; an empty key still writes its length,
    // 0.
    writer.WriteUInt32(WireLength(userKey.GetDataLen()));
    writer.WriteBytes(userKey);
    return writer.WriteFrame(PipeWireType::Encryption, buffer);
}

std::unique_ptr<PipeMessageBase> EncryptionPipeMessage::Clone() const
{
    // The constructor copies the key bytes.
    return std::make_unique<EncryptionPipeMessage>(encryptionType, userKey);
}

std::unique_ptr<PipeMessageBase> ParseEncryptionPipeMessage(const ByteBuffer& body)
{
    return ParseBody(body, [](BinaryReader& reader) {
        const std::int32_t encryptionType = reader.ReadInt32();
        // The inner call runs first, as its result is the argument: it consumes the length, then
        // ReadBytes takes that many bytes.
        const ByteBuffer userKey = reader.ReadBytes(reader.ReadUInt32());
        return std::make_unique<EncryptionPipeMessage>(encryptionType, userKey);
    });
}

SetProxyAuthInfoPipeMessage::SetProxyAuthInfoPipeMessage() : PipeMessageBase(PipeMessageKind::SetProxyAuthInfo) {}

SetProxyAuthInfoPipeMessage::SetProxyAuthInfoPipeMessage(const wxString& password)
    : PipeMessageBase(PipeMessageKind::SetProxyAuthInfo), password(password)
{
}

bool SetProxyAuthInfoPipeMessage::Serialize(ByteBuffer& buffer) const
{
    // Encoded before the length is written, because the length counts UTF-8 bytes, not characters:
    // a password of one "é" has length 2.
    const std::string passwordBytes = EncodePipeText(password);
    PipeMessageBodyWriter writer;
    writer.WriteUInt32(WireLength(passwordBytes.size()));
    writer.WriteBytes(passwordBytes);
    return writer.WriteFrame(PipeWireType::SetProxyAuthInfo, buffer);
}

std::unique_ptr<PipeMessageBase> SetProxyAuthInfoPipeMessage::Clone() const
{
    // The memberwise copy is enough here, since the message holds no ByteBuffer, whose copies
    // would share bytes.
    return std::make_unique<SetProxyAuthInfoPipeMessage>(*this);
}

std::unique_ptr<PipeMessageBase> ParseSetProxyAuthInfoPipeMessage(const ByteBuffer& body)
{
    return ParseBody(body, [](BinaryReader& reader) {
        return std::make_unique<SetProxyAuthInfoPipeMessage>(reader.ReadString(reader.ReadUInt32()));
    });
}

SetNetworkSharePasswordPipeMessage::SetNetworkSharePasswordPipeMessage()
    : PipeMessageBase(PipeMessageKind::SetNetworkSharePassword)
{
}

SetNetworkSharePasswordPipeMessage::SetNetworkSharePasswordPipeMessage(const wxString& share,
                                                                       const wxString& password)
    : PipeMessageBase(PipeMessageKind::SetNetworkSharePassword), share(share), password(password)
{
}

bool SetNetworkSharePasswordPipeMessage::Serialize(ByteBuffer& buffer) const
{
    const std::string shareBytes = EncodePipeText(share);
    const std::string passwordBytes = EncodePipeText(password);
    PipeMessageBodyWriter writer;
    // Both lengths come before both texts: share "ab" and password "xyz" give 2, 3, ab, xyz, 13
    // bytes in all.
    writer.WriteUInt32(WireLength(shareBytes.size()));
    writer.WriteUInt32(WireLength(passwordBytes.size()));
    writer.WriteBytes(shareBytes);
    writer.WriteBytes(passwordBytes);
    return writer.WriteFrame(PipeWireType::SetNetworkSharePassword, buffer);
}

std::unique_ptr<PipeMessageBase> SetNetworkSharePasswordPipeMessage::Clone() const
{
    return std::make_unique<SetNetworkSharePasswordPipeMessage>(*this);
}

std::unique_ptr<PipeMessageBase> ParseSetNetworkSharePasswordPipeMessage(const ByteBuffer& body)
{
    return ParseBody(body, [](BinaryReader& reader) {
        // Separate statements fix the reading order; C++ leaves the evaluation order of function
        // arguments open, so reads nested in the constructor call could swap the fields.
        const std::uint32_t shareLength = reader.ReadUInt32();
        const std::uint32_t passwordLength = reader.ReadUInt32();
        const wxString share = reader.ReadString(shareLength);
        const wxString password = reader.ReadString(passwordLength);
        return std::make_unique<SetNetworkSharePasswordPipeMessage>(share, password);
    });
}
