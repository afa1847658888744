// The head of an HTTP reply (status line and header lines), parsed as its
// bytes arrive. A head may come in any number of pieces, so the parser
// tells a complete head from one still incomplete and keeps the lines it
// has read between calls: each byte is looked at once however the head is
// cut, and a head sent a byte at a time costs no more than one sent whole.
// The caller receives more until the head is complete or HttpMaxHeadSize
// bytes came.
#pragma once

#include "net/http/http_header_map.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

// A larger head is refused: the reply is not one of ours.
constexpr size_t HttpMaxHeadSize = 65536;

struct HttpReplyHead {
    std::int32_t majorVersion = 0;
    std::int32_t minorVersion = 0;
    std::int32_t statusCode = 0;
    wxString reasonPhrase;
    HttpHeaderMap headers;
    // Bytes of the head including the empty line that ends it; the body
    // starts behind them.
    size_t length = 0;
};

enum class HttpHeadParse {
    Complete,
    Incomplete,    // more bytes are needed
    BadStatusLine, // not "HTTP/<major>.<minor> <code>[ <reason>]"
    BadHeaders,    // a header line without a name, or the head ended early
};

// Lines end with "\n", a "\r" before it is dropped; a header value starts
// behind the colon and the blanks after it. The head ends with an empty
// line.
class HttpReplyHeadParser {
public:
    // Parses data[0, size): the bytes given to the last call followed by
    // any that arrived since. finished: no more bytes will come (the
    // connection ended or the size cap was reached), so an unended head is
    // bad rather than incomplete. After any result but Incomplete the
    // parser is done; a new head needs a new parser.
    HttpHeadParse Parse(const char* data, size_t size, bool finished);

    // What was read so far; whole once Parse said Complete.
    HttpReplyHead& Head() { return head; }

private:
    HttpReplyHead head;
    bool statusRead = false;
    // Start of the first line not yet read.
    size_t lineStart = 0;
    // Bytes from lineStart on already searched for a line feed.
    size_t searched = 0;
};
