/*
 * Feeds literal byte strings to the parsers of HTTP replies and compares what comes out: header
 * lookup, status line and headers, chunked bodies and URI escaping. Two chunk decoders are
 * covered, and their framing differs: HttpChunkedBody works on bytes that the caller keeps between
 * calls, while wxChunkedEncodingInputStream wraps another stream and needs no empty line after its
 * zero size. Small helpers drive a decoder to its last state, so a test compares the collected
 * data together with the final step or error.
 */
#include "net/http/chunked_encoding_input_stream.h"
#include "net/http/escape_uri_component.h"
#include "net/http/http_chunked_body.h"
#include "net/http/http_header_map.h"
#include "net/http/http_reply_head.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>

#include <string>

namespace {

// Parses text at one go with a parser of its own.
HttpHeadParse Parse(const std::string& text, bool finished, HttpReplyHead& head)
{
    HttpReplyHeadParser parser;
    const HttpHeadParse parse = parser.Parse(text.data(), text.size(), finished);
    // The head is copied out because the parser ends with this call. It is copied whatever the
    // result, so its fields count only after Complete.
    head = parser.Head();
    return parse;
}

TEST(HttpHeaderMap, NamesIgnoreCaseAndKeepEveryValue)
{
    HttpHeaderMap headers;
    headers.Add(L"Content-Length", L"5");
    headers.Add(L"WWW-Authenticate", L"Basic realm=\"a\"");
    headers.Add(L"www-authenticate", L"NTLM");
    EXPECT_EQ(headers.GetFirst(L"content-length"), L"5");
    ASSERT_EQ(headers.GetAll(L"Www-Authenticate").size(), 2u);
    EXPECT_EQ(headers.GetAll(L"Www-Authenticate")[1], L"NTLM");
    // Set replaces every value of the name: two before, one after.
    headers.Set(L"WWW-AUTHENTICATE", L"Digest");
    EXPECT_EQ(headers.GetAll(L"www-authenticate").size(), 1u);
    EXPECT_EQ(headers.GetFirst(L"Absent"), L"");
    headers.Remove(L"CONTENT-LENGTH");
    EXPECT_FALSE(headers.Has(L"Content-Length"));
}

TEST(ParseHttpReplyHead, StatusLines)
{
    // The reason may be missing and is read as UTF-8, so the bytes c3 a4 become U+00E4. The
    // version needs a minor number with a blank behind it, and HTTP must be in capitals. The
    // thirteen digits of the last status code would not fit a 32-bit int.
    const struct {
        const char* line;
        HttpHeadParse parse;
        int major, minor, code;
        const wchar_t* reason;
    } cases[] = {
        {"HTTP/1.1 200 OK", HttpHeadParse::Complete, 1, 1, 200, L"OK"},
        {"HTTP/1.1 200", HttpHeadParse::Complete, 1, 1, 200, L""},
        {"HTTP/1.0 407 Proxy Authentication Required", HttpHeadParse::Complete, 1, 0, 407,
         L"Proxy Authentication Required"},
        {"HTTP/1.1 200 \xc3\xa4", HttpHeadParse::Complete, 1, 1, 200, L"\u00e4"},
        {"ICY 200 OK", HttpHeadParse::BadStatusLine, 0, 0, 0, L""},
        {"HTTP/1 200 OK", HttpHeadParse::BadStatusLine, 0, 0, 0, L""},
        {"HTTP/1.1200 OK", HttpHeadParse::BadStatusLine, 0, 0, 0, L""},
        {"HTTP/1.1 OK", HttpHeadParse::BadStatusLine, 0, 0, 0, L""},
        {"http/1.1 200 OK", HttpHeadParse::BadStatusLine, 0, 0, 0, L""},
        {"HTTP/1.1 2000000000000 OK", HttpHeadParse::BadStatusLine, 0, 0, 0, L""},
    };
    for (const auto& entry : cases) {
        HttpReplyHead head;
        // The empty line is added and finished is false, so a bad row is refused for its status
        // line and not because the input ran out.
        EXPECT_EQ(Parse(std::string(entry.line) + "\r\n\r\n", false, head), entry.parse) << entry.line;
        if (entry.parse != HttpHeadParse::Complete)
            continue;
        EXPECT_EQ(head.majorVersion, entry.major) << entry.line;
        EXPECT_EQ(head.minorVersion, entry.minor) << entry.line;
        EXPECT_EQ(head.statusCode, entry.code) << entry.line;
        EXPECT_EQ(head.reasonPhrase, entry.reason) << entry.line;
    }
}

TEST(ParseHttpReplyHead, HeaderValuesStartBehindTheColonAndItsBlanks)
{
    HttpReplyHead head;
    // The line of x ends in a bare line feed, which counts as a line end too. Blanks on both sides
    // of a value are dropped. The four bytes of body lie behind the head, so length is 69 of the
    // 73 bytes given.
    ASSERT_EQ(Parse("HTTP/1.1 200 OK\r\nName:value\r\nOther:   spaced  \r\nX: 1\r\nx: 2\nEmpty:\r\n\r\nbody", false,
                    head),
              HttpHeadParse::Complete);
    EXPECT_EQ(head.headers.GetFirst(L"Name"), L"value");
    EXPECT_EQ(head.headers.GetFirst(L"Other"), L"spaced");
    ASSERT_EQ(head.headers.GetAll(L"X").size(), 2u);
    EXPECT_EQ(head.headers.GetAll(L"X")[1], L"2");
    EXPECT_TRUE(head.headers.Has(L"Empty"));
    EXPECT_EQ(head.length, std::string("HTTP/1.1 200 OK\r\nName:value\r\nOther:   spaced  \r\nX: 1\r\nx: 2\nEmpty:\r\n\r\n").size());
}

TEST(ParseHttpReplyHead, AHeadInPiecesIsIncompleteUntilItsEmptyLine)
{
    const std::string whole = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc";
    const size_t headLength = whole.size() - 3;
    // One parser given a byte more each time, as the bytes arrive.
    HttpReplyHeadParser parser;
    // Each call gets the text from its start, not just the new byte. The head is 38 bytes, so
    // sizes 0 to 37 are tried, the last ending between the two characters of the final line break.
    for (size_t size = 0; size < headLength; ++size)
        EXPECT_EQ(parser.Parse(whole.data(), size, false), HttpHeadParse::Incomplete) << size;
    ASSERT_EQ(parser.Parse(whole.data(), whole.size(), false), HttpHeadParse::Complete);
    EXPECT_EQ(parser.Head().length, headLength);
    EXPECT_EQ(parser.Head().statusCode, 200);
    EXPECT_EQ(parser.Head().headers.GetFirst(L"content-length"), L"3");
    EXPECT_EQ(parser.Head().headers.GetAll(L"content-length").size(), 1u);
}

TEST(ParseHttpReplyHead, AnUnendedHeadIsBadOnceNoMoreComes)
{
    // With finished set, a head without its end is an error, and the kind tells how far the text
    // got: a good status line without a line end already counts as bad headers, while "HTT" fails
    // as a status line.
    const struct {
        const char* text;
        HttpHeadParse parse;
    } cases[] = {
        {"HTTP/1.1 200 OK", HttpHeadParse::BadHeaders},
        {"HTTP/1.1 200 OK\r\nA: b", HttpHeadParse::BadHeaders},
        {"HTTP/1.1 200 OK\r\nA: b\r\n", HttpHeadParse::BadHeaders},
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r", HttpHeadParse::BadHeaders},
        {"HTT", HttpHeadParse::BadStatusLine},
        {"", HttpHeadParse::BadStatusLine},
        {"HTTP/1.1 200 OK\r\nno colon\r\n\r\n", HttpHeadParse::BadHeaders},
        {"HTTP/1.1 200 OK\r\n folded: x\r\n\r\n", HttpHeadParse::BadHeaders},
        {"HTTP/1.1 200 OK\r\n: nameless\r\n\r\n", HttpHeadParse::BadHeaders},
    };
    for (const auto& entry : cases) {
        HttpReplyHead head;
        EXPECT_EQ(Parse(entry.text, true, head), entry.parse) << entry.text;
    }
    // A reply that cannot become HTTP is refused before its line ends.
    HttpReplyHead head;
    EXPECT_EQ(Parse("ICY", false, head), HttpHeadParse::BadStatusLine);
}

// Feeds the body in pieces of the given size, keeping unconsumed bytes as a
// caller does; returns the data and the final step.
HttpChunkedBody::Step Decode(const std::string& body, size_t pieceSize, std::string& data)
{
    HttpChunkedBody chunks;
    std::string held;
    size_t next = 0;
    for (;;) {
        const HttpChunkedBody::Piece piece = chunks.Next(held.data(), held.size());
        // The offset counts from the start of held, so the data is taken before the consumed bytes
        // are erased.
        data.append(held, piece.dataOffset, piece.dataLength);
        held.erase(0, piece.consumed);
        if (piece.step == HttpChunkedBody::Step::End || piece.step == HttpChunkedBody::Step::Bad)
            return piece.step;
        if (piece.step == HttpChunkedBody::Step::NeedMore) {
            // Bytes are added only on NeedMore, so one piece can yield several steps. This check
            // also keeps substr from throwing for a start past the end.
            if (next >= body.size())
                return piece.step;
            held += body.substr(next, pieceSize);
            next += pieceSize;
        }
    }
}

TEST(HttpChunkedBody, DecodesWhateverTheBytesArriveIn)
{
    // Sizes are hexadecimal: 1a is 26 letters and A is ten digits. Extensions, blanks around the
    // size, bare line feeds and trailer lines are accepted and leave nothing in the data.
    const struct {
        std::string body;
        std::string data;
    } cases[] = {
        {"1a;ext=1\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n", "abcdefghijklmnopqrstuvwxyz"},
        {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world"},
        {"5\nhello\n0\n\n", "hello"},
        {"  A \r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n", "0123456789"},
        {"0\r\n\r\n", ""},
    };
    for (const auto& entry : cases) {
        for (size_t pieceSize = 1; pieceSize <= entry.body.size(); ++pieceSize) {
            std::string data;
            EXPECT_EQ(Decode(entry.body, pieceSize, data), HttpChunkedBody::Step::End) << entry.body << pieceSize;
            EXPECT_EQ(data, entry.data) << entry.body << " in pieces of " << pieceSize;
        }
    }
}

TEST(HttpChunkedBody, RefusesWhatIsNotChunked)
{
    const std::string tooLong(HttpMaxChunkLineLength, '1');
    const std::string cases[] = {
        "xyz\r\n",                                 // no size
        "\r\n5\r\nhello\r\n0\r\n\r\n",             // empty size line
        "5\r\nhelloX\r\n0\r\n\r\n",                // data longer than its size
        "1000000000000000\r\n",                    // more digits than a length holds
        tooLong + "\r\n",                          // size line over the cap
        "0\r\n" + std::string(HttpMaxTrailerSize, 'T') + "\r\n\r\n", // trailer over the cap
    };
    for (const std::string& body : cases) {
        std::string data;
        EXPECT_EQ(Decode(body, body.size(), data), HttpChunkedBody::Step::Bad) << body.substr(0, 40);
    }
    std::string data;
    // The pieces are the size line and then "hel". Data is handed out before its chunk is
    // complete, and a body cut short ends as NeedMore, not as Bad.
    EXPECT_EQ(Decode("5\r\nhel", 3, data), HttpChunkedBody::Step::NeedMore);
    EXPECT_EQ(data, "hel");
}

TEST(EscapeUriComponent, KeepsTheSafeCharactersOnly)
{
    // U+00E4 becomes one escaped byte with lower-case digits, %e4, and not its two UTF-8 bytes.
    // U+20AC does not fit a byte and is dropped.
    EXPECT_EQ(EscapeUriComponent(L"a b/\u00e4\u20ac"), L"a%20b%2f%e4");
    EXPECT_EQ(EscapeUriComponent(L"AZaz09$_.!*'(),-~"), L"AZaz09$_.!*'(),%2d%7e");
    EXPECT_EQ(EscapeUriComponent(L"%&=+"), L"%25%26%3d%2b");
}

// Reads the whole stream through the chunk filter.
std::string ReadChunked(const std::string& framed, wxStreamError& lastError)
{
    wxMemoryInputStream source(framed.data(), framed.size());
    wxChunkedEncodingInputStream chunks(source);
    std::string data;
    // Seven bytes are fewer than the longest result, "abcdefgh", so that row needs more than one
    // read.
    char buffer[7];
    for (;;) {
        const size_t got = chunks.Read(buffer, sizeof buffer).LastRead();
        data.append(buffer, got);
        if (got == 0 || !chunks.IsOk())
            break;
    }
    lastError = chunks.GetLastError();
    return data;
}

TEST(ChunkedEncodingInputStream, DecodesTheManifestFraming)
{
    // No line break separates data from the next size: in "abcde3" the 3 is already the next size.
    // Text without a number ends the stream as a zero size does, while 101 digits, a negative size
    // and 99999999999, which is above 32 bits, are read errors.
    const struct {
        std::string framed;
        std::string data;
        wxStreamError end;
    } cases[] = {
        {"5\nabcde3\nfgh0\n", "abcdefgh", wxSTREAM_EOF},
        {" 4\r\nwxyz0\n", "wxyz", wxSTREAM_EOF},
        {"no number\nrest", "", wxSTREAM_EOF},
        {std::string(101, '1'), "", wxSTREAM_READ_ERROR},
        {"-5\nabcde", "", wxSTREAM_READ_ERROR},
        {"99999999999\nabc", "", wxSTREAM_READ_ERROR},
    };
    for (const auto& entry : cases) {
        wxStreamError end = wxSTREAM_NO_ERROR;
        EXPECT_EQ(ReadChunked(entry.framed, end), entry.data) << entry.framed.substr(0, 20);
        EXPECT_EQ(end, entry.end) << entry.framed.substr(0, 20);
    }
}

} // namespace
