/*
 * Converts bytes to Base64 text and back through 24-bit groups, three bytes against four
 * characters. Both encoders share EncodeBytes; DecodeBase64 rebuilds each group with SextetValue
 * and drops one byte for each "=".
 */
#include "runtime/text/base64.h"

#include <cstdint>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::uint32_t SextetValue(wxUniChar c)
{
    const std::uint32_t value = c.GetValue();
    if (value >= 'A' && value <= 'Z')
        return value - 'A';
    if (value >= 'a' && value <= 'z')
        return value - 'a' + 26;
    if (value >= '0' && value <= '9')
        return value - '0' + 52;
    if (value == '+')
        return 62;
    if (value == '/')
        return 63;
    return 0;
}

wxString EncodeBytes(const std::uint8_t* bytes, size_t count)
{
    wxString text;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((count + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // The first byte goes on top: "Man" is 0x4D616E, which splits into 19, 22, 5 and 46,
        // giving "TWFu".
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        text += alphabet[group >> 18];
        text += alphabet[(group >> 12) & 0x3F];
        text += alphabet[(group >> 6) & 0x3F];
        text += alphabet[group & 0x3F];
    }
    // One byte fills two characters, the second padded with zero bits: "M" gives 19 and 16, so
    // "TQ==".
    if (count - i == 1) {
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        text += alphabet[group >> 18];
        text += alphabet[(group >> 12) & 0x3F];
        text += "==";
    } else if (count - i == 2) {
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8;
        text += alphabet[group >> 18];
        text += alphabet[(group >> 12) & 0x3F];
        text += alphabet[(group >> 6) & 0x3F];
        text += '=';
    }
    return text;
}

} // namespace

wxString EncodeBase64(const ByteBuffer& data)
{
    return EncodeBytes(static_cast<const std::uint8_t*>(data.GetData()), data.GetDataLen());
}

wxString EncodeBase64Text(const wxString& text)
{
    // Kept in a local because EncodeBytes reads its memory; the length counts bytes, not
    // characters.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return EncodeBytes(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.length());
}

ByteBuffer DecodeBase64(const wxString& text)
{
    const size_t length = text.length();
    ByteBuffer decoded((length + 3) / 4 * 3);
    for (size_t start = 0; start < length; start += 4) {
        std::uint32_t group = 0;
        int padding = 0;
        for (size_t i = start; i < start + 4; ++i) {
            group <<= 6;
            // The shift above has already run, so a missing character leaves six zero bits.
            if (i >= length)
                continue;
            if (text[i] == '=')
                ++padding;
            else
                group |= SextetValue(text[i]);
        }
        // For "TQ==" the group is 0x4D0000 and padding is 2, so only 0x4D is appended.
        const std::uint8_t bytes[3] = {std::uint8_t(group >> 16), std::uint8_t(group >> 8), std::uint8_t(group)};
        // Three or four "=" in one group leave nothing to take.
        if (padding < 3)
            decoded.AppendData(bytes, size_t(3 - padding));
    }
    return decoded;
}
