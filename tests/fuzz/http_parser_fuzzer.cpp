// libFuzzer target for what the HTTP client takes from a peer: the reply
// head and chunked body parsers, the client's own buffer handling (heads,
// interim replies, every body mode, caps, challenges answered and sent
// again), the authentication parameter parser and the NTLM challenge
// parser.
//
// The first input byte chooses a piece size and, in its top bit, whether the
// client talks to a proxy; the rest is the peer's bytes. The parsers must
// agree whether they get the bytes whole or in pieces of that size; the
// client reads the bytes in such pieces from a connection of its own and
// must neither crash nor pass on more than it got. Needs the net library
// and what it links.
#include "net/auth/auth_param_parser.h"
#include "net/auth/ntlm.h"
#include "net/http/http_chunked_body.h"
#include "net/http/http_client.h"
#include "net/http/http_reply_head.h"
#include "net/reply_codes.h"
#include "net/socket/socket_client.h"

#include <wx/log.h>
#include <wx/stream.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckHead(const char* data, size_t size, size_t pieceSize)
{
    HttpReplyHeadParser whole;
    const HttpHeadParse final = whole.Parse(data, size, true);
    Require(final != HttpHeadParse::Incomplete);
    if (final == HttpHeadParse::Complete)
        Require(whole.Head().length > 0 && whole.Head().length <= size);
    // One parser given the bytes as they arrive.
    HttpReplyHeadParser pieces;
    for (size_t received = 0;; received += pieceSize) {
        const size_t held = std::min(received, size);
        const HttpHeadParse parse = pieces.Parse(data, held, held == size);
        if (parse != HttpHeadParse::Incomplete) {
            Require(parse == final);
            if (parse == HttpHeadParse::Complete) {
                Require(pieces.Head().length == whole.Head().length);
                Require(pieces.Head().statusCode == whole.Head().statusCode);
                Require(pieces.Head().reasonPhrase == whole.Head().reasonPhrase);
                Require(pieces.Head().headers.All().size() == whole.Head().headers.All().size());
            }
            return;
        }
        Require(held < size);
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
            const size_t taken = std::min(size - next, pieceSize);
            held.append(data + next, taken);
            next += taken;
        }
    }
}

// A connection inside TLS whose peer sends the fuzzer's bytes in pieces and
// then ends cleanly; what the client sends is dropped.
class ScriptedConnection : public SocketClient {
public:
    ScriptedConnection(const char* data, size_t size, size_t pieceSize)
        : data(data), size(size), pieceSize(pieceSize)
    {
        state = SocketStateConnected;
    }

    bool Connect(const std::string&, int) override { return false; }
    bool Transmit(const void*, std::size_t) override { return state == SocketStateConnected; }
    bool Receive(void* buffer, std::size_t& received) override
    {
        const size_t capacity = received;
        received = 0;
        if (state != SocketStateConnected || next == size) {
            endedCleanly = next == size;
            return false;
        }
        received = std::min({capacity, pieceSize, size - next});
        std::memcpy(buffer, data + next, received);
        next += received;
        return true;
    }
    void Close() override { state = SocketStateClosed; }
    bool IsSecure() const override { return true; }

private:
    const char* data;
    size_t size;
    size_t pieceSize;
    size_t next = 0;
};

std::int32_t LendOnce(HttpClient&, SocketClient** connection, void* context)
{
    auto* scripted = static_cast<ScriptedConnection*>(context);
    if (scripted->GetState() != SocketStateConnected)
        return ResultCode::ConnectFailed;
    *connection = scripted;
    return ResultCode::Ok;
}

bool GiveCredentials(HttpClient&, HttpAuthSchemes, bool, wxString& user, wxString& password, wxString& domain,
                     int attempt, void*)
{
    user = L"ann";
    password = L"secret";
    domain = L"CORP";
    return attempt < 2;
}

class CountingStream : public wxOutputStream {
public:
    size_t written = 0;

protected:
    size_t OnSysWrite(const void*, size_t size) override
    {
        written += size;
        return size;
    }
};

std::uint64_t FrozenClock()
{
    return 0;
}

void CheckClient(const char* data, size_t size, size_t pieceSize, bool proxyPeer)
{
    ScriptedConnection connection(data, size, pieceSize);
    CountingStream body;
    HttpClient client(LendOnce, &connection, &body);
    client.SetRequestUri(L"/fuzz");
    client.SetProxyPeer(proxyPeer);
    client.SetCredentialsCallback(GiveCredentials, nullptr);
    client.SetMaxBodySize(4096);
    client.SetClock(FrozenClock);
    const std::int32_t result = client.SendRequest(false);
    Require(body.written <= size && body.written <= 4096);
    Require(client.GetBodyBytesReceived() >= std::int64_t(body.written));
    if (result == ResultCode::Ok) {
        const std::int32_t status = client.GetStatusCode();
        Require(status != 401 && status != 407 && (status < 100 || status > 199));
    }
}

void CheckAuthParameters(const char* data, size_t size)
{
    const wxString text = wxString::FromUTF8(data, size);
    const AuthParamParser parameters(text);
    for (const wchar_t* name : {L"realm", L"nonce", L"qop", L"opaque", L"algorithm"})
        Require(parameters.Get(name).length() <= text.length());
}

void CheckNtlmChallenge(const std::uint8_t* data, size_t size)
{
    const NtlmBytes message(data, data + size);
    NtlmChallenge challenge;
    if (!ParseNtlmChallengeMessage(message, challenge))
        return;
    Require(challenge.targetInfo.size() <= size);
    const std::uint8_t clientChallenge[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    NtlmBytes answer;
    Require(BuildNtlmAuthenticateMessage(challenge, L"ann", L"CORP", L"secret", clientChallenge, 0, answer));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, size_t size)
{
    static const bool quiet = wxLog::EnableLogging(false) || true;
    (void)quiet;
    if (size == 0)
        return 0;
    const size_t pieceSize = size_t(input[0] & 0x7F) + 1;
    const bool proxyPeer = (input[0] & 0x80) != 0;
    const char* data = reinterpret_cast<const char*>(input + 1);
    --size;
    CheckHead(data, size, pieceSize);

    std::string whole, pieces;
    const HttpChunkedBody::Step wholeStep = Decode(data, size, size == 0 ? 1 : size, whole);
    const HttpChunkedBody::Step pieceStep = Decode(data, size, pieceSize, pieces);
    Require(wholeStep == pieceStep);
    Require(whole == pieces);
    Require(whole.size() <= size);

    CheckClient(data, size, pieceSize, proxyPeer);
    CheckAuthParameters(data, size);
    CheckNtlmChallenge(input + 1, size);
    return 0;
}
