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
    head.reasonPhrase = position < line.size() && line[position] == ' ' ? FromUtf8(line.substr(position + 1))
                                                                        : wxString();
    return true;
}

bool ParseHeaderLine(std::string_view line, HttpReplyHead& head)
{
    const size_t colon = line.find(':');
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

HttpHeadParse ParseHttpReplyHead(const char* data, size_t size, bool finished, HttpReplyHead& head)
{
    head = HttpReplyHead();
    const std::string_view text(data, size);
    // Refuse a reply that cannot become HTTP without waiting for its line end.
    if (text.substr(0, versionPrefix.size()) != versionPrefix.substr(0, std::min(size, versionPrefix.size())))
        return HttpHeadParse::BadStatusLine;

    const size_t statusEnd = text.find('\n');
    if (statusEnd == std::string_view::npos) {
        if (!finished)
            return HttpHeadParse::Incomplete;
        return ParseStatusLine(WithoutCarriageReturn(text), head) ? HttpHeadParse::BadHeaders
                                                                  : HttpHeadParse::BadStatusLine;
    }
    if (!ParseStatusLine(WithoutCarriageReturn(text.substr(0, statusEnd)), head))
        return HttpHeadParse::BadStatusLine;

    size_t position = statusEnd + 1;
    for (;;) {
        if (position == size)
            return finished ? HttpHeadParse::BadHeaders : HttpHeadParse::Incomplete;
        if (text[position] == '\n') {
            head.length = position + 1;
            return HttpHeadParse::Complete;
        }
        if (text[position] == '\r') {
            if (position + 1 == size)
                return finished ? HttpHeadParse::BadHeaders : HttpHeadParse::Incomplete;
            if (text[position + 1] != '\n')
                return HttpHeadParse::BadHeaders;
            head.length = position + 2;
            return HttpHeadParse::Complete;
        }
        const size_t lineEnd = text.find('\n', position);
        if (lineEnd == std::string_view::npos)
            return finished ? HttpHeadParse::BadHeaders : HttpHeadParse::Incomplete;
        if (!ParseHeaderLine(WithoutCarriageReturn(text.substr(position, lineEnd - position)), head))
            return HttpHeadParse::BadHeaders;
        position = lineEnd + 1;
    }
}
