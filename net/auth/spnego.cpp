/*
 * Writes and reads the DER framing that carries NTLM messages inside SPNEGO tokens. Writing works
 * from the inside out: Element puts a tag and a length before finished content, and its result
 * becomes the content of the next element. Reading goes the other way, with each DerReader step
 * handing out a smaller view into the same bytes. Both wrap functions place the message in an
 * octet string under context tag 2, where the unwrap function looks for it.
 */
#include "net/auth/spnego.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::uint8_t spnegoOid[] = {0x2b, 0x06, 0x01, 0x05, 0x05, 0x02};                          // 1.3.6.1.5.5.2
constexpr std::uint8_t ntlmOid[] = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x02, 0x0a};   // 1.3.6.1.4.1.311.2.2.10

constexpr std::uint8_t tagApplication0 = 0x60;
constexpr std::uint8_t tagSequence = 0x30;
constexpr std::uint8_t tagOid = 0x06;
constexpr std::uint8_t tagOctetString = 0x04;
constexpr std::uint8_t tagEnumerated = 0x0a;
constexpr std::uint8_t tagNegTokenInit = 0xa0;
constexpr std::uint8_t tagNegTokenResp = 0xa1;

constexpr std::uint8_t ContextTag(int number)
{
    return std::uint8_t(0xa0 + number);
}

constexpr int negStateReject = 2;

// Lengths below 0x80 take one byte. Longer ones take a byte with the top bit set and the count of
// length bytes, then the length with its high byte first: 300 is 0x012C and becomes 82 01 2C.
NtlmBytes Element(std::uint8_t tag, const NtlmBytes& content)
{
    NtlmBytes element{tag};
    const size_t length = content.size();
    if (length < 0x80) {
        element.push_back(std::uint8_t(length));
    } else {
        NtlmBytes lengthBytes;
        for (size_t rest = length; rest > 0; rest >>= 8)
            lengthBytes.insert(lengthBytes.begin(), std::uint8_t(rest));
        element.push_back(std::uint8_t(0x80 | lengthBytes.size()));
        element.insert(element.end(), lengthBytes.begin(), lengthBytes.end());
    }
    element.insert(element.end(), content.begin(), content.end());
    return element;
}

NtlmBytes Concatenate(std::initializer_list<NtlmBytes> parts)
{
    NtlmBytes all;
    for (const NtlmBytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

NtlmBytes Oid(const std::uint8_t* bytes, size_t size)
{
    return Element(tagOid, NtlmBytes(bytes, bytes + size));
}

// A view of DER elements, one after the other.
class DerReader {
public:
    // Keeps only the pointer, so the bytes must outlive this reader and the content readers it
    // hands out.
    DerReader(const std::uint8_t* data, size_t size) : data(data), size(size) {}

    bool AtEnd() const { return position == size; }

    // The next element's tag and content; false when it does not fit.
    bool Next(std::uint8_t& tag, DerReader& content)
    {
        // Position never passes size, so the subtraction cannot wrap around.
        if (size - position < 2)
            return false;
        tag = data[position++];
        size_t length = data[position++];
        if (length & 0x80) {
            const size_t lengthBytes = length & 0x7f;
            // A count of zero is the indefinite form, which DER does not allow. More than four
            // length bytes are refused as well, which keeps the shifts below within 32 bits.
            if (lengthBytes == 0 || lengthBytes > 4 || size - position < lengthBytes)
                return false;
            length = 0;
            for (size_t index = 0; index < lengthBytes; ++index)
                length = length << 8 | data[position++];
        }
        // Compares with what is left instead of adding to position, as a sum with a huge length
        // could wrap on a 32-bit size_t and pass.
        if (length > size - position)
            return false;
        content = DerReader(data + position, length);
        position += length;
        return true;
    }

    // The content of the next element when it has the tag.
    bool Expect(std::uint8_t expectedTag, DerReader& content)
    {
        std::uint8_t tag = 0;
        // The element is consumed even when its tag differs, so a caller cannot try another tag
        // after false; the callers here give up instead.
        return Next(tag, content) && tag == expectedTag;
    }

    // Copies the whole view, whatever has already been read from it.
    NtlmBytes Bytes() const { return NtlmBytes(data, data + size); }

private:
    const std::uint8_t* data;
    size_t size;
    size_t position = 0;
};

} // namespace

NtlmBytes WrapSpnegoInitToken(const NtlmBytes& mechanismToken)
{
    const NtlmBytes mechanismTypes = Element(ContextTag(0), Element(tagSequence, Oid(ntlmOid, sizeof ntlmOid)));
    const NtlmBytes token = Element(ContextTag(2), Element(tagOctetString, mechanismToken));
    const NtlmBytes negTokenInit = Element(tagNegTokenInit, Element(tagSequence, Concatenate({mechanismTypes, token})));
    // The outer element holds the SPNEGO object identifier followed directly by the NegTokenInit,
    // without a sequence around the two.
    return Element(tagApplication0, Concatenate({Oid(spnegoOid, sizeof spnegoOid), negTokenInit}));
}

NtlmBytes WrapSpnegoResponseToken(const NtlmBytes& mechanismToken)
{
    const NtlmBytes token = Element(ContextTag(2), Element(tagOctetString, mechanismToken));
    return Element(tagNegTokenResp, Element(tagSequence, token));
}

bool UnwrapSpnegoResponseToken(const NtlmBytes& token, NtlmBytes& mechanismToken)
{
    DerReader outer(token.data(), token.size());
    DerReader response(nullptr, 0);
    DerReader fields(nullptr, 0);
    // Bytes behind the outer element make the token malformed.
    if (!outer.Expect(tagNegTokenResp, response) || !outer.AtEnd() || !response.Expect(tagSequence, fields))
        return false;
    bool haveToken = false;
    // Fields are accepted in whatever order they come, and those with other tags are skipped, as
    // Next has already moved past them. State and mechanism are checked only if present; the token
    // itself is required.
    while (!fields.AtEnd()) {
        std::uint8_t tag = 0;
        DerReader field(nullptr, 0);
        DerReader value(nullptr, 0);
        if (!fields.Next(tag, field))
            return false;
        if (tag == ContextTag(0)) {
            if (!field.Expect(tagEnumerated, value))
                return false;
            const NtlmBytes state = value.Bytes();
            // Only the reject state ends the exchange here; other one-byte states pass.
            if (state.size() != 1 || state[0] == negStateReject)
                return false;
        } else if (tag == ContextTag(1)) {
            if (!field.Expect(tagOid, value))
                return false;
            const NtlmBytes mechanism = value.Bytes();
            // The form with four iterators also compares the lengths, so a mere prefix of the NTLM
            // identifier does not match.
            if (!std::equal(mechanism.begin(), mechanism.end(), std::begin(ntlmOid), std::end(ntlmOid)))
                return false;
        } else if (tag == ContextTag(2)) {
            if (!field.Expect(tagOctetString, value))
                return false;
            // Written before the remaining fields are checked, so the caller's buffer may have
            // changed even when the result is false.
            mechanismToken = value.Bytes();
            haveToken = true;
        }
    }
    return haveToken;
}
