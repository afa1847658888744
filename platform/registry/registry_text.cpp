/*
 * Converts registry strings between wide text and little-endian UTF-16 bytes, and expands percent
 * references. The encoder adds a null that the decoder does not strip, so a round trip of "ab"
 * gives three characters. Wide characters hold whole code points here, so only the byte form has
 * surrogate pairs.
 */
#include "platform/registry/registry_text.h"

#include "platform/drives/name_encoding.h"

#include <cstdlib>

namespace {

void AppendUnit(std::vector<BYTE>& out, char32_t unit)
{
    out.push_back(BYTE(unit & 0xFF));
    out.push_back(BYTE(unit >> 8));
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

std::vector<BYTE> ToUtf16Le(const std::wstring& text)
{
    std::vector<BYTE> out;
    out.reserve(2 * text.size() + 2);
    for (wchar_t wide : text) {
        char32_t c = static_cast<char32_t>(wide);
        // A surrogate or out-of-range value cannot be encoded; a negative wchar_t lands above
        // 0x10FFFF through the cast.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        // U+1F600 leaves 0xF600 after the subtraction, which splits into 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            AppendUnit(out, 0xD800 + ((c - 0x10000) >> 10));
            AppendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            AppendUnit(out, c);
        }
    }
    AppendUnit(out, 0);
    return out;
}

std::wstring FromUtf16Le(const BYTE* data, size_t size)
{
    std::wstring text;
    const size_t units = size / 2;
    const auto unitAt = [data](size_t i) { return char32_t(data[2 * i] | (data[2 * i + 1] << 8)); };
    for (size_t i = 0; i < units; ++i) {
        const char32_t unit = unitAt(i);
        // The bound is tested first so that a high surrogate in the last unit does not cause a
        // read past the data.
        if (IsHighSurrogate(unit) && i + 1 < units && IsLowSurrogate(unitAt(i + 1))) {
            text += wchar_t(0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
            ++i;
        } else {
            text += wchar_t(IsHighSurrogate(unit) || IsLowSurrogate(unit) ? 0xFFFD : unit);
        }
    }
    return text;
}

std::wstring ExpandEnvironmentReferences(const std::wstring& text)
{
    std::wstring expanded;
    size_t position = 0;
    while (position < text.size()) {
        const size_t open = text.find(L'%', position);
        const size_t close = open == std::wstring::npos ? open : text.find(L'%', open + 1);
        if (close == std::wstring::npos) {
            expanded += text.substr(position);
            break;
        }
        expanded += text.substr(position, open - position);
        const std::wstring name = text.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : std::getenv(ToUtf8(name).c_str());
        expanded += value ? FromUtf8(value) : text.substr(open, close - open + 1);
        // Values are not scanned again. With A unset, "%A%B%" copies "%A%" and then the rest,
        // "B%".
        position = close + 1;
    }
    return expanded;
}
