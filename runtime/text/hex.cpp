#include "runtime/text/hex.h"

#include <iterator>
#include <vector>

namespace {

constexpr wchar_t hexDigits[] = L"0123456789abcdef";

// The value of a hex digit, or -1.
int DigitValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

template <typename Char>
bool DecodeHexBytes(const Char* text, size_t count, std::uint8_t* bytes)
{
    for (size_t i = 0; i < count; ++i) {
        // The low digit is read only after the high one proved valid, so a
        // text that ends early is never read past its terminator.
        const int high = DigitValue(wchar_t(text[2 * i]));
        if (high < 0)
            return false;
        const int low = DigitValue(wchar_t(text[2 * i + 1]));
        if (low < 0)
            return false;
        bytes[i] = std::uint8_t(high << 4 | low);
    }
    return true;
}

} // namespace

void EncodeHexDigits(size_t count, const void* bytes, wchar_t* output)
{
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        output[2 * i] = hexDigits[data[i] >> 4];
        output[2 * i + 1] = hexDigits[data[i] & 0x0F];
    }
}

wxString EncodeHex(size_t count, const void* bytes)
{
    // Digests fit the stack: a record's thirteen cost no allocation each.
    wchar_t small[64];
    std::vector<wchar_t> large;
    wchar_t* digits = small;
    if (2 * count > std::size(small)) {
        large.resize(2 * count);
        digits = large.data();
    }
    EncodeHexDigits(count, bytes, digits);
    return wxString(digits, 2 * count);
}

bool DecodeHexDigest(const wchar_t* text, std::uint8_t digest[20])
{
    return DecodeHexBytes(text, 20, digest);
}

bool DecodeHex4Bytes(const char* text, std::uint8_t bytes[4])
{
    return DecodeHexBytes(text, 4, bytes);
}
