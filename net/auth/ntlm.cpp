/*
 * Builds and reads the three NTLM messages. The client sends the negotiate message,
 * ParseNtlmChallengeMessage reads the server's reply into NtlmChallenge, and
 * BuildNtlmAuthenticateMessage derives the key, computes the responses from that challenge and
 * lays out the final message. A message is a fixed header followed by a payload; header fields
 * hold the length and the offset, from the message's start, of their data. Numbers are stored with
 * the low byte first.
 */
#include "net/auth/ntlm.h"

#include <wx/string.h>

#include <cstring>

namespace {

constexpr std::uint8_t signature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
constexpr std::uint32_t negotiateType = 1;
constexpr std::uint32_t challengeType = 2;
constexpr std::uint32_t authenticateType = 3;

constexpr std::uint32_t negotiateUnicode = 0x00000001;
constexpr std::uint32_t negotiateOem = 0x00000002;
constexpr std::uint32_t negotiateTargetInfo = 0x00800000;

constexpr std::uint16_t avEndOfList = 0;
constexpr std::uint16_t avTimestamp = 7;

// Offsets of the fixed part of the messages.
constexpr size_t challengeMinimumSize = 32;
// The target information field starts at 40 and takes eight bytes, so reading it needs 48.
constexpr size_t challengeWithTargetInfoSize = 48;
// The last header entry is the four bytes of flags at 60, so the payload begins at 64.
constexpr size_t authenticateHeaderSize = 64;

// Keeps the low 16 bits, so 0x0102 is stored as 02 01. The bytes must already exist, as the vector
// is not grown.
void Put16(NtlmBytes& bytes, size_t offset, std::uint32_t value)
{
    bytes[offset] = std::uint8_t(value);
    bytes[offset + 1] = std::uint8_t(value >> 8);
}

void Put32(NtlmBytes& bytes, size_t offset, std::uint32_t value)
{
    Put16(bytes, offset, value & 0xFFFF);
    Put16(bytes, offset + 2, value >> 16);
}

std::uint32_t Get16(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8;
}

std::uint32_t Get32(const std::uint8_t* bytes)
{
    return Get16(bytes) | Get16(bytes + 2) << 16;
}

NtlmBytes MessageStart(std::uint32_t type, size_t headerSize)
{
    // The zero fill makes a field that is not written later read as empty.
    NtlmBytes message(headerSize, 0);
    std::memcpy(message.data(), signature, sizeof signature);
    Put32(message, 8, type);
    return message;
}

// Appends data to the payload and describes it in the fields at offset
// (length, maximum length, offset).
void AppendField(NtlmBytes& message, size_t fieldOffset, const NtlmBytes& data)
{
    Put16(message, fieldOffset, std::uint32_t(data.size()));
    Put16(message, fieldOffset + 2, std::uint32_t(data.size()));
    // The size before the insert is where the data will start, so this must come first. After a
    // 64-byte header, a 6-byte domain gets offset 64 and the next field 70.
    Put32(message, fieldOffset + 4, std::uint32_t(message.size()));
    message.insert(message.end(), data.begin(), data.end());
}

// The bytes a field of the message describes; false when they lie outside it.
bool ReadField(const NtlmBytes& message, size_t fieldOffset, NtlmBytes& data)
{
    // The caller must have checked that the eight bytes of the field itself lie inside the
    // message.
    const std::uint32_t length = Get16(&message[fieldOffset]);
    const std::uint32_t offset = Get32(&message[fieldOffset + 4]);
    // Checking the offset first keeps the subtraction from wrapping. In a 60-byte message, offset
    // 56 with length 8 fails, since 8 > 4.
    if (offset > message.size() || length > message.size() - offset)
        return false;
    data.assign(message.begin() + offset, message.begin() + offset + length);
    return true;
}

// Walks the attribute-value pairs up to the end-of-list entry.
bool ReadTargetInfo(NtlmChallenge& challenge)
{
    const NtlmBytes& info = challenge.targetInfo;
    size_t position = 0;
    while (position + 4 <= info.size()) {
        const std::uint32_t id = Get16(&info[position]);
        const std::uint32_t length = Get16(&info[position + 2]);
        position += 4;
        if (length > info.size() - position)
            return false;
        // Bytes behind the end-of-list pair are not looked at.
        if (id == avEndOfList)
            return true;
        if (id == avTimestamp) {
            if (length != 8)
                return false;
            challenge.hasTimestamp = true;
            challenge.timestamp = std::uint64_t(Get32(&info[position])) | std::uint64_t(Get32(&info[position + 4])) << 32;
        }
        position += length;
    }
    // The pairs ran out without an end-of-list entry, which is accepted for empty target
    // information alone.
    return info.empty();
}

NtlmBytes EncodeText(const std::wstring& text, bool unicode)
{
    if (unicode)
        return Utf16LittleEndian(text);
    // The buffer may point into the string's own conversion: keep the
    // string alive while it is read.
    const wxString value(text);
    const wxScopedCharBuffer utf8 = value.ToUTF8();
    return NtlmBytes(utf8.data(), utf8.data() + utf8.length());
}

void AppendBytes(NtlmBytes& bytes, const void* data, size_t size)
{
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), begin, begin + size);
}

} // namespace

NtlmBytes BuildNtlmNegotiateMessage()
{
    // Domain and workstation fields stay empty.
    NtlmBytes message = MessageStart(negotiateType, 32);
    Put32(message, 12, NtlmClientFlags);
    return message;
}

bool ParseNtlmChallengeMessage(const NtlmBytes& message, NtlmChallenge& challenge)
{
    // Clears a time stamp or target information left from an earlier message.
    challenge = NtlmChallenge();
    // The size test runs first, as the reads below reach up to byte 32 (the server challenge is 24
    // to 31).
    if (message.size() < challengeMinimumSize || std::memcmp(message.data(), signature, sizeof signature) != 0 ||
        Get32(&message[8]) != challengeType)
        return false;
    challenge.flags = Get32(&message[20]);
    std::memcpy(challenge.serverChallenge, &message[24], sizeof challenge.serverChallenge);
    // Some servers flag target information in a message of the older,
    // shorter layout; without readable fields the response goes without it.
    if (!(challenge.flags & negotiateTargetInfo) || message.size() < challengeWithTargetInfoSize ||
        !ReadField(message, 40, challenge.targetInfo)) {
        challenge.targetInfo.clear();
        return true;
    }
    return ReadTargetInfo(challenge);
}

bool ComputeNtlmV2Responses(const std::uint8_t responseKey[16], const NtlmChallenge& challenge,
                            const std::uint8_t clientChallenge[8], std::uint64_t time, NtlmV2Responses& responses)
{
    // This time goes into the blob, and so into the proof.
    const std::uint64_t stamp = challenge.hasTimestamp ? challenge.timestamp : time;
    // The client's blob: version 1.1, six reserved bytes, time, client
    // challenge, four reserved bytes, the server's pairs, four reserved bytes.
    NtlmBytes blob = {1, 1, 0, 0, 0, 0, 0, 0};
    for (int shift = 0; shift < 64; shift += 8)
        blob.push_back(std::uint8_t(stamp >> shift));
    AppendBytes(blob, clientChallenge, 8);
    blob.insert(blob.end(), 4, 0);
    blob.insert(blob.end(), challenge.targetInfo.begin(), challenge.targetInfo.end());
    blob.insert(blob.end(), 4, 0);

    // The proof covers the server challenge and the blob, and the blob travels behind it so that
    // the server can compute the same. With 100 bytes of target information the blob has 132 bytes
    // and the NT response 148.
    NtlmBytes proofInput;
    AppendBytes(proofInput, challenge.serverChallenge, 8);
    proofInput.insert(proofInput.end(), blob.begin(), blob.end());
    std::uint8_t proof[16];
    if (!ComputeHmacMd5(responseKey, 16, proofInput, proof))
        return false;
    responses.ntResponse.assign(proof, proof + 16);
    responses.ntResponse.insert(responses.ntResponse.end(), blob.begin(), blob.end());

    if (challenge.hasTimestamp) {
        // The server checks the NT response only; an LMv2 response would
        // repeat the same proof with less protection.
        responses.lmResponse.assign(24, 0);
        return true;
    }
    // The LMv2 response is a 16-byte proof over both challenges plus the 8-byte client challenge,
    // 24 bytes in all.
    NtlmBytes lmInput;
    AppendBytes(lmInput, challenge.serverChallenge, 8);
    AppendBytes(lmInput, clientChallenge, 8);
    std::uint8_t lmProof[16];
    if (!ComputeHmacMd5(responseKey, 16, lmInput, lmProof))
        return false;
    responses.lmResponse.assign(lmProof, lmProof + 16);
    AppendBytes(responses.lmResponse, clientChallenge, 8);
    return true;
}

bool BuildNtlmAuthenticateMessage(const NtlmChallenge& challenge, const std::wstring& user,
                                  const std::wstring& domain, const std::wstring& password,
                                  const std::uint8_t clientChallenge[8], std::uint64_t time, NtlmBytes& message)
{
    std::uint8_t responseKey[16];
    NtlmV2Responses responses;
    // Both steps that can fail run before message is touched.
    if (!ComputeNtowfV2(password, user, domain, responseKey) ||
        !ComputeNtlmV2Responses(responseKey, challenge, clientChallenge, time, responses))
        return false;
    const bool unicode = (challenge.flags & negotiateUnicode) != 0;
    // Keeps the flags that both sides know, then sets exactly one text encoding, the one used for
    // domain and user below.
    std::uint32_t flags = challenge.flags & NtlmClientFlags & ~(negotiateUnicode | negotiateOem);
    flags |= unicode ? negotiateUnicode : negotiateOem;

    message = MessageStart(authenticateType, authenticateHeaderSize);
    // The payload order is independent of the header order, because each field records its own
    // offset. An empty field still gets a valid offset, with length 0.
    AppendField(message, 28, EncodeText(domain, unicode));
    AppendField(message, 36, EncodeText(user, unicode));
    AppendField(message, 44, NtlmBytes()); // workstation
    AppendField(message, 12, responses.lmResponse);
    AppendField(message, 20, responses.ntResponse);
    AppendField(message, 52, NtlmBytes()); // no session key exchange
    Put32(message, 60, flags);
    return true;
}
