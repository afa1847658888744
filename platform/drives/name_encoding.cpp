/*
 * Converts between UTF-8 bytes and wide strings in two ways: reversibly for file names, with loss
 * for general text. Both ways read bytes through DecodeUtf8 and write them through AppendUtf8, so
 * they agree on what valid UTF-8 is. WindowsNameToLinux checks its result by running
 * LinuxNameToWindows on it, so the two must change together. Each wchar_t is taken as a whole code
 * point, which relies on the 32-bit wchar_t of Linux.
 */
#include "platform/drives/name_encoding.h"

namespace {

constexpr wchar_t escapeBase = 0xF000;

// The slash is not in this set: WindowsNameToLinux refuses it after decoding, whether it came
// plain or escaped.
bool IsWindowsForbidden(char32_t c)
{
    return c < 0x20 || c == U'\\' || c == U':' || c == U'*' || c == U'?' || c == U'"' || c == U'<' ||
           c == U'>' || c == U'|';
}

bool IsEscapeCodePoint(char32_t c)
{
    return c >= escapeBase && c <= escapeBase + 0xFF;
}

// Decodes one UTF-8 sequence at text[pos]; returns its length, 0 when invalid.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& out)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    size_t length;
    char32_t value;
    if (lead < 0x80)
        return out = lead, 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2, value = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, value = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, value = lead & 0x07;
    else
        return 0;
    if (pos + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(pos + i) & 0x3F);
    }
    // Smallest value allowed for each sequence length; entries 0 and 1 are padding. The bytes C0
    // AF carry 0x2F, which is below 0x80, so this overlong slash is refused.
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < minimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    out = value;
    return length;
}

// Does no range check: callers must first sort out surrogates and values above U+10FFFF. For
// example, U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

wchar_t EscapedNameCharacter(unsigned char byte)
{
    return wchar_t(escapeBase + byte);
}

std::wstring LinuxNameToWindows(std::string_view name)
{
    std::wstring result;
    result.reserve(name.size());
    for (size_t pos = 0; pos < name.size();) {
        char32_t c;
        const size_t length = DecodeUtf8(name, pos, c);
        if (length == 0 || IsWindowsForbidden(c) || IsEscapeCodePoint(c)) {
            // An invalid sequence gives up just one byte, so decoding can resume at the next. A
            // valid one is escaped whole: U+F03A is EF 80 BA and becomes U+F0EF U+F080 U+F0BA.
            const size_t escaped = length == 0 ? 1 : length;
            for (size_t i = 0; i < escaped; ++i)
                result += EscapedNameCharacter(static_cast<unsigned char>(name[pos + i]));
            pos += escaped;
        } else {
            result += wchar_t(c);
            pos += length;
        }
    }
    return result;
}

bool WindowsNameToLinux(std::wstring_view name, std::string& linuxName)
{
    // After a failure linuxName may hold a partly decoded name, so callers must look at the result
    // first.
    linuxName.clear();
    bool escaped = false;
    for (wchar_t wc : name) {
        const char32_t c = static_cast<char32_t>(wc);
        if (IsEscapeCodePoint(c)) {
            linuxName += char(c - escapeBase);
            escaped = true;
        } else if (IsWindowsForbidden(c) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        } else {
            AppendUtf8(linuxName, c);
        }
    }
    // Paths resolve "." and ".." before names are decoded: a name that only
    // decodes to one of them, or to a separator or a NUL, would step out of
    // its folder or cut the path. Only escapes that the encoding itself makes
    // are taken, so every accepted name has one Linux form and back.
    if (linuxName == "." || linuxName == ".." || linuxName.find('/') != std::string::npos ||
        linuxName.find('\0') != std::string::npos)
        return false;
    // U+F061 would decode to "a", which encodes back as a plain "a" and not as the escape, so such
    // a name is refused.
    return !escaped || LinuxNameToWindows(linuxName) == name;
}

std::string ToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        const char32_t c = static_cast<char32_t>(wc);
        AppendUtf8(out, (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? U'\xFFFD' : c);
    }
    return out;
}

std::wstring FromUtf8(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t c;
        const size_t length = DecodeUtf8(text, pos, c);
        out += wchar_t(length == 0 ? U'\xFFFD' : c);
        // Stepping one byte after an error gives one U+FFFD per bad byte: a cut-off E2 82 yields
        // two.
        pos += length == 0 ? 1 : length;
    }
    return out;
}

bool IsValidUtf8(std::string_view text)
{
    for (size_t pos = 0; pos < text.size();) {
        char32_t c;
        const size_t length = DecodeUtf8(text, pos, c);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}
