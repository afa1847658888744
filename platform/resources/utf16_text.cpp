/*
 * Converts wide text to UTF-16LE bytes and back, with one code point per wchar_t on the process
 * side. Encoding goes through AppendUnit, which fixes the byte order by shifting; both directions
 * share the surrogate tests and put U+FFFD in place of what is no valid character instead of
 * failing.
 */
#include "platform/resources/utf16_text.h"

namespace {

void AppendUnit(std::vector<std::uint8_t>& out, char16_t unit)
{
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

bool IsHighSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

void AppendUtf16(std::vector<std::uint8_t>& out, std::wstring_view text)
{
    for (wchar_t character : text) {
        char32_t c = static_cast<char32_t>(character);
        if (c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c))
            c = 0xFFFD;
        if (c < 0x10000) {
            AppendUnit(out, static_cast<char16_t>(c));
        } else {
            // Beyond 16 bits a character becomes a high and a low surrogate: U+1F600 leaves
            // 0xF600, whose upper bits give 0xD83D and low ten bits 0xDE00.
            c -= 0x10000;
            AppendUnit(out, static_cast<char16_t>(0xD800 | (c >> 10)));
            AppendUnit(out, static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
        }
    }
}

std::wstring DecodeUtf16(const std::uint8_t* bytes, std::size_t byteCount)
{
    std::wstring text;
    DecodeUtf16(bytes, byteCount, text);
    return text;
}

void DecodeUtf16(const std::uint8_t* bytes, std::size_t byteCount, std::wstring& text)
{
    const std::size_t units = byteCount / 2;
    // Sized once and written in place: item names are decoded for every row
    // listed and twice in every comparison of a sort.
    text.resize(units);
    std::size_t length = 0;
    const auto unitAt = [bytes](std::size_t i) { return char32_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t unit = unitAt(i);
        if (unit == 0)
            break;
        // The bound on i + 1 keeps a high surrogate in the last unit from reading past the bytes;
        // it then counts as unpaired.
        if (IsHighSurrogate(unit) && i + 1 < units && IsLowSurrogate(unitAt(i + 1))) {
            text[length++] = static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            text[length++] = L'\uFFFD';
        } else {
            text[length++] = static_cast<wchar_t>(unit);
        }
    }
    // A pair fills one slot and a null ends the loop early, so the text can be shorter than first
    // sized.
    text.resize(length);
}
