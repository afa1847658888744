/*
 * Cuts one line off the front of buffer; unless the answer is Taken, buffer and line stay as they
 * were.
 */
#include "runtime/text/peer_text.h"

LineState TakeLine(std::string& buffer, std::size_t maxLength, std::string& line)
{
    const std::size_t end = buffer.find('\n');
    if (end == std::string::npos)
        return buffer.size() > maxLength ? LineState::TooLong : LineState::Incomplete;
    if (end > maxLength)
        return LineState::TooLong;
    line.assign(buffer, 0, end);
    buffer.erase(0, end + 1);
    return LineState::Taken;
}
