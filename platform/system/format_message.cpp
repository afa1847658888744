/*
 * Expands a template in one pass from left to right, with position at the next unread character.
 * Ordinary characters are copied and each "%" consumes its whole escape before the scan goes on.
 * Inserted text is not scanned again, so a "%" inside an insert stays as it is.
 */
#include "platform/system/format_message.h"

namespace {

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

} // namespace

std::optional<std::wstring> FormatMessageFromString(const std::wstring& messageTemplate,
                                                    const std::vector<std::wstring>& inserts)
{
    std::wstring text;
    std::size_t position = 0;
    const std::size_t length = messageTemplate.size();
    while (position < length) {
        const wchar_t c = messageTemplate[position++];
        if (c != L'%') {
            text += c;
            continue;
        }
        if (position == length) {
            text += L'%';
            break;
        }
        const wchar_t escape = messageTemplate[position++];
        if (escape >= L'1' && escape <= L'9') {
            // At most two digits: "%123" is insert 12 followed by "3".
            std::size_t number = std::size_t(escape - L'0');
            if (position < length && IsDigit(messageTemplate[position]))
                number = number * 10 + std::size_t(messageTemplate[position++] - L'0');
            if (position < length && messageTemplate[position] == L'!') {
                // The inserts are strings, so "s" is the only format that fits.
                const std::size_t end = messageTemplate.find(L'!', position + 1);
                // The text between the two marks must be exactly "s"; a missing closing mark fails
                // as well.
                if (end == std::wstring::npos || messageTemplate.compare(position + 1, end - position - 1, L"s") != 0)
                    return std::nullopt;
                position = end + 1;
            }
            // The first digit is 1 to 9, so number is at least 1 and number - 1 cannot wrap. With
            // two inserts, "%3" fails.
            if (number > inserts.size())
                return std::nullopt;
            text += inserts[number - 1];
            continue;
        }
        switch (escape) {
        case L'0':
            // The rest of the template is not looked at, so a bad insert after "%0" does no harm.
            return text;
        case L'n':
            text += L"\r\n";
            break;
        case L't':
            text += L'\t';
            break;
        case L'r':
            text += L'\r';
            break;
        default:
            text += escape;
            break;
        }
    }
    return text;
}
