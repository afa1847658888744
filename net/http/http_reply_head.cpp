/*
 * Reads a reply head out of a buffer that grows from call to call, resuming at the first unread
 * line instead of starting over. The first line goes to ParseStatusLine and the later ones to
 * ParseHeaderLine, both filling the same head, until an empty line ends it. Progress is kept as
 * offsets, not pointers, so the buffer may move between calls as long as the bytes already given
 * stay the same.
 */
#include "net/http/http_reply_head.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view versionPrefix = "HTTP/";
// Enough for any version or status code; more digits are not a number of ours.
constexpr size_t maxDigits = 9;

wxString FromUtf8(std::string_view bytes)
{
    return wxString::FromUTF8(bytes.data(), bytes.size());
}

// Reads a decimal number at position; false without digits or with too many.
bool ReadNumber(std::string_view line, size_t& position, std::int32_t& number)
{
    const size_t start = position;
    std::int32_t value = 0;
    while (position < line.size() && line[position] >= '0' && line[position] <= '9') {
        // Tested before the digit is added, so a tenth digit fails and value never exceeds
        // 999999999, which fits in 32 bits.
        if (position - start == maxDigits)
            return false;
        value = value * 10 + (line[position] - '0');
        ++position;
    }
    number = value;
    return position > start;
}

bool ParseStatusLine(std::string_view line, HttpReplyHead& head)
{
    if (line.substr(0, versionPrefix.size()) != versionPrefix)
        return false;
    size_t position = versionPrefix.size();
    if (!ReadNumber(line, position, head.majorVersion) || position >= line.size() || line[position] != '.')
        return false;
    ++position;
    if (!ReadNumber(line, position, head.minorVersion) || position >= line.size() || line[position] != ' ')
        return false;
    ++position;
    if (!ReadNumber(line, position, head.statusCode))
        return false;
    // "HTTP/1.1 404 Not Found" gives 1, 1, 404 and "Not Found"; a line that ends after the code
    // gives an empty phrase.
    head.reasonPhrase = position < line.size() && line[position] == ' ' ? FromUtf8(line.substr(position + 1))
                                                                        : wxString();
    return true;
}

bool ParseHeaderLine(std::string_view line, HttpReplyHead& head)
{
    const size_t colon = line.find(':');
    // A line that starts with a blank, such as a folded continuation of the previous value, is
    // refused rather than joined to it.
    if (colon == std::string_view::npos || colon == 0 || line[0] == ' ' || line[0] == '\t')
        return false;
    size_t valueStart = colon + 1;
    while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t'))
        ++valueStart;
    size_t valueEnd = line.size();
    while (valueEnd > valueStart && (line[valueEnd - 1] == ' ' || line[valueEnd - 1] == '\t'))
        --valueEnd;
    head.headers.Add(FromUtf8(line.substr(0, colon)), FromUtf8(line.substr(valueStart, valueEnd - valueStart)));
    return true;
}

std::string_view WithoutCarriageReturn(std::string_view line)
{
    return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

} // namespace

HttpHeadParse HttpReplyHeadParser::Parse(const char* data, size_t size, bool finished)
{
    const std::string_view text(data, size);
    // Refuse a reply that cannot become HTTP without waiting for its line end.
    if (!statusRead &&
        text.substr(0, versionPrefix.size()) != versionPrefix.substr(0, std::min(size, versionPrefix.size())))
        return HttpHeadParse::BadStatusLine;
    for (;;) {
        if (statusRead && lineStart < size) {
            // An empty line ends the head.
            if (text[lineStart] == '\n') {
                head.length = lineStart + 1;
                return HttpHeadParse::Complete;
            }
            if (text[lineStart] == '\r') {
                // The "\r" may be the first half of a "\r\n" cut between two pieces, so nothing is
                // decided until the next byte comes.
                if (lineStart + 1 == size)
                    return finished ? HttpHeadParse::BadHeaders : HttpHeadParse::Incomplete;
                if (text[lineStart + 1] != '\n')
                    return HttpHeadParse::BadHeaders;
                head.length = lineStart + 2;
                return HttpHeadParse::Complete;
            }
        }
        // With lineStart 17 and 30 bytes searched in vain, searched becomes 13 and the next call
        // looks from offset 30 on.
        const size_t lineEnd = text.find('\n', lineStart + searched);
        if (lineEnd == std::string_view::npos) {
            searched = size - lineStart;
            if (!finished)
                return HttpHeadParse::Incomplete;
            if (statusRead)
                return HttpHeadParse::BadHeaders;
            // No result here is Complete, as the empty line never came; parsing the unended line
            // only decides which error is reported. No bytes at all give BadStatusLine.
            return ParseStatusLine(WithoutCarriageReturn(text.substr(lineStart)), head)
                       ? HttpHeadParse::BadHeaders
                       : HttpHeadParse::BadStatusLine;
        }
        const std::string_view line = WithoutCarriageReturn(text.substr(lineStart, lineEnd - lineStart));
        if (!statusRead) {
            if (!ParseStatusLine(line, head))
                return HttpHeadParse::BadStatusLine;
            statusRead = true;
        } else if (!ParseHeaderLine(line, head)) {
            return HttpHeadParse::BadHeaders;
        }
        lineStart = lineEnd + 1;
        // Counted from lineStart, so it must start again whenever lineStart moves.
        searched = 0;
    }
}
