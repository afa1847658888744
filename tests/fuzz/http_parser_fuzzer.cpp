// libFuzzer target for the HTTP reply head and chunked body parsers. The
// first input byte chooses a piece size; the rest is parsed whole and
// again as it would arrive in pieces of that size, and both ways must
// agree: the head is found at the same length with the same verdict, and
// the chunked body yields the same bytes and the same end.
#include "net/http/http_chunked_body.h"
#include "net/http/http_reply_head.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckHead(const char* data, size_t size, size_t pieceSize)
{
    HttpReplyHead whole;
    const HttpHeadParse final = ParseHttpReplyHead(data, size, true, whole);
    Require(final != HttpHeadParse::Incomplete);
    if (final == HttpHeadParse::Complete)
        Require(whole.length > 0 && whole.length <= size);
    for (size_t received = 0;; received += pieceSize) {
        const size_t held = received < size ? received : size;
        HttpReplyHead head;
        const HttpHeadParse parse = ParseHttpReplyHead(data, held, false, head);
        if (parse != HttpHeadParse::Incomplete) {
            Require(parse == final);
            if (parse == HttpHeadParse::Complete) {
                Require(head.length == whole.length && head.statusCode == whole.statusCode);
                Require(head.reasonPhrase == whole.reasonPhrase);
            }
            return;
        }
        if (held == size)
            return;
    }
}

// Decodes the body fed in pieces, keeping unconsumed bytes as the client does.
HttpChunkedBody::Step Decode(const char* data, size_t size, size_t pieceSize, std::string& body)
{
    HttpChunkedBody chunks;
    std::string held;
    size_t next = 0;
    for (;;) {
        const HttpChunkedBody::Piece piece = chunks.Next(held.data(), held.size());
        Require(piece.consumed <= held.size());
        Require(piece.dataOffset + piece.dataLength <= piece.consumed);
        body.append(held, piece.dataOffset, piece.dataLength);
        held.erase(0, piece.consumed);
        if (piece.step != HttpChunkedBody::Step::NeedMore && piece.step != HttpChunkedBody::Step::Data)
            return piece.step;
        if (piece.step == HttpChunkedBody::Step::NeedMore) {
            Require(held.size() < HttpMaxChunkLineLength);
            if (next >= size)
                return piece.step;
            const size_t taken = size - next < pieceSize ? size - next : pieceSize;
            held.append(data + next, taken);
            next += taken;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, size_t size)
{
    if (size == 0)
        return 0;
    const size_t pieceSize = size_t(input[0]) + 1;
    const char* data = reinterpret_cast<const char*>(input + 1);
    --size;
    CheckHead(data, size, pieceSize);

    std::string whole, pieces;
    const HttpChunkedBody::Step wholeStep = Decode(data, size, size == 0 ? 1 : size, whole);
    const HttpChunkedBody::Step pieceStep = Decode(data, size, pieceSize, pieces);
    Require(wholeStep == pieceStep);
    Require(whole == pieces);
    Require(whole.size() <= size);
    return 0;
}
