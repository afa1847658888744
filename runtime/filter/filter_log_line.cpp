/*
 * Splits filter log lines into fields and converts numeric fields between text and integers. The
 * parsers check a field's length and separators first, then decode it in eight-digit words through
 * ParseWordAt, which ParseValueAt calls twice for a 64-bit value. The formatters build the same
 * forms from FormatFilterWord, so what they write for non-negative values reads back. Nothing is
 * shared between calls.
 */
#include "runtime/filter/filter_log_line.h"

#include "runtime/text/hex.h"

#include <cwchar>
#include <limits>

namespace {

// Eight hexadecimal digits at position.
bool ParseWordAt(const wxString& text, size_t position, std::uint32_t& word)
{
    char digits[9] = {};
    for (size_t i = 0; i < 8; ++i) {
        const wxUniChar c = text[position + i];
        // Refused before the narrowing to char, which could otherwise turn a wide character into a
        // valid digit. The caller guarantees eight characters from position.
        if (!c.IsAscii())
            return false;
        digits[i] = char(c.GetValue());
    }
    std::uint8_t bytes[4];
    if (!DecodeHex4Bytes(digits, bytes))
        return false;
    word = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
    return true;
}

// A 64-bit value from its high word at position and its low word nine
// characters further; refused above the largest int64.
bool ParseValueAt(const wxString& text, size_t position, std::int64_t& value)
{
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    // Nine is eight digits plus the separator, which the callers have already checked.
    if (!ParseWordAt(text, position, high) || !ParseWordAt(text, position + 9, low))
        return false;
    const std::uint64_t combined = std::uint64_t(high) << 32 | low;
    if (combined > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return false;
    value = std::int64_t(combined);
    return true;
}

} // namespace

std::vector<wxString> SplitFilterLogLine(const wxString& line)
{
    const wxUniChar separator = line.Find(L'|') != wxNOT_FOUND ? L'|' : L':';
    std::vector<wxString> fields;
    size_t start = 0;
    for (;;) {
        // Empty fields are kept, so field numbers stay stable: "a||b" gives three fields and an
        // empty line gives one.
        const size_t end = line.find(separator, start);
        if (end == wxString::npos) {
            fields.push_back(line.Mid(start));
            return fields;
        }
        fields.push_back(line.Mid(start, end - start));
        start = end + 1;
    }
}

bool ParseFilterTimestamp(const wxString& text, std::int64_t& timestamp)
{
    // Nineteen digits stay below 10^19, which fits an unsigned 64-bit value, so the loop cannot
    // wrap and the int64 limit can be checked once after it.
    if (text.empty() || text.length() > 19)
        return false;
    std::uint64_t value = 0;
    for (const wxUniChar c : text) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + (c.GetValue() - L'0');
    }
    if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return false;
    timestamp = std::int64_t(value);
    return true;
}

bool ParseWriteParams(const wxString& text, std::int64_t& start, std::int64_t& end)
{
    // The length test comes first because the index tests after it need those characters to exist.
    if (text.length() < 26 || (text.length() > 26 && text[26] != L'/') || text[8] != L'-' || text[17] != L'/')
        return false;
    std::uint32_t length = 0;
    // Tested by subtraction, since start + length itself could overflow. On this refusal start has
    // already been set.
    if (!ParseValueAt(text, 0, start) || !ParseWordAt(text, 18, length) ||
        start > std::numeric_limits<std::int64_t>::max() - length)
        return false;
    end = start + length;
    return true;
}

bool ParseTruncateParams(const wxString& text, std::int64_t& first, std::int64_t& second)
{
    return text.length() == 35 && text[8] == L'-' && text[17] == L'/' && text[26] == L'-' &&
           ParseValueAt(text, 0, first) && ParseValueAt(text, 18, second);
}

std::wstring FormatFilterWord(std::uint32_t word)
{
    wchar_t text[9];
    std::swprintf(text, 9, L"%08x", word);
    return text;
}

std::wstring WriteParameters(std::int64_t offset, std::uint32_t length)
{
    // Offset 0x100000010 with length 0x200 gives "00000001-00000010/00000200", which
    // ParseWriteParams reads as 4294967312 to 4294967824.
    return FormatFilterWord(std::uint32_t(std::uint64_t(offset) >> 32)) + L"-" +
           FormatFilterWord(std::uint32_t(offset)) + L"/" + FormatFilterWord(length);
}

std::wstring TruncateParameters(std::int64_t from, std::int64_t to)
{
    return FormatFilterWord(std::uint32_t(std::uint64_t(from) >> 32)) + L"-" +
           FormatFilterWord(std::uint32_t(from)) + L"/" + FormatFilterWord(std::uint32_t(std::uint64_t(to) >> 32)) +
           L"-" + FormatFilterWord(std::uint32_t(to));
}

bool ParseFilterWord(const wxString& text, std::uint32_t& word)
{
    // Padded to the full width ParseWordAt needs: "1f" becomes "0000001f", 31. The length test
    // also keeps 8 - length from wrapping.
    return !text.empty() && text.length() <= 8 && ParseWordAt(wxString(L'0', 8 - text.length()) + text, 0, word);
}
