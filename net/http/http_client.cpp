/*
 * Runs one HTTP request to its final reply, over an owned or a borrowed socket. SendRequest loops
 * over whole rounds: Exchange connects, sends and reads the head, retrying once; DecideBody picks
 * how the body ends; ReadBody drains it; and a 401 or 407 goes to Authenticate before the next
 * round. All reading shares receiveBuffer, whose first held bytes are not yet worked off, so each
 * step moves what it leaves to the front. Failures while reading a body drop the connection on the
 * spot, as its position in the reply stream is then lost.
 */
#include "net/http/http_client.h"

#include "net/auth/http_auth.h"
#include "net/http/http_chunked_body.h"
#include "net/http/http_reply_head.h"
#include "net/reply_codes.h"
#include "net/socket/server_silence.h"
#include "net/socket/ssl_socket_client.h"
#include "runtime/log/log.h"
#include "runtime/threads/stop_utils.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace {

// A client that never sends keeps only this much; Exchange grows the buffer before the first
// receive.
constexpr size_t initialBufferSize = 1024;
// Bodies pass through one buffer of this size; a reply head must fit in it.
constexpr size_t minimumBufferSize = 65536;
constexpr size_t bufferSize = 66560;
// Eighteen digits keep a length within a signed 64-bit count.
constexpr size_t maxLengthDigits = 18;

// The default clock. A steady clock keeps the deadline in place when the system time is changed.
std::uint64_t SteadyMilliseconds()
{
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The first line of the received bytes for a log line, at most 1024 bytes,
// as UTF-8 or else byte by byte.
wxString ReceivedText(const char* data, size_t size)
{
    const char* lineEnd = static_cast<const char*>(std::memchr(data, '\n', size));
    size = std::min<size_t>(lineEnd ? size_t(lineEnd - data) : size, 1024);
    const wxString text = wxString::FromUTF8(data, size);
    // FromUTF8 gives an empty string for invalid UTF-8, which also happens when the cut at 1024
    // bytes splits a character.
    return text.empty() ? wxString::From8BitData(data, size) : text;
}

bool IsClose(const wxString& value)
{
    return value.CmpNoCase(L"close") == 0;
}

// Accepts digits only, so a sign, a blank or an empty value fails, and length is written only on
// success. Leading zeros count towards the digit limit. "120" builds up as 1, 12, 120.
bool ParseContentLength(const wxString& text, std::int64_t& length)
{
    if (text.empty() || text.length() > maxLengthDigits)
        return false;
    std::int64_t value = 0;
    for (const wxUniChar c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c.GetValue() - '0');
    }
    length = value;
    return true;
}

} // namespace

// SendRequest refuses other methods before BuildRequest puts this name into the request line, so
// the null never gets there.
const wchar_t* HttpMethodName(HttpMethod method)
{
    switch (method) {
    case HttpMethodGet:
        return L"GET";
    case HttpMethodHead:
        return L"HEAD";
    case HttpMethodConnect:
        return L"CONNECT";
    }
    return nullptr;
}

HttpClient::HttpClient(const wxString& host, std::uint16_t port, wxOutputStream* output, bool tls)
    : output(output), host(host), port(port), tls(tls), receiveBuffer(initialBufferSize), clock(SteadyMilliseconds)
{
}

// host stays empty here, so a Host header naming the server has to be set by the caller before
// SendRequest: the request text is built before the connect callback runs.
HttpClient::HttpClient(HttpConnectCallback connect, void* connectContext, wxOutputStream* output)
    : output(output), connectCallback(connect), connectContext(connectContext), receiveBuffer(initialBufferSize),
      clock(SteadyMilliseconds)
{
}

HttpClient::~HttpClient()
{
    DiscardSspiState();
    // A borrowed connection is left open here, so that its owner can use it for further requests.
    if (ownedConnection)
        ownedConnection->Close();
}

void HttpClient::SetConnection(std::unique_ptr<SocketClient> given)
{
    if (connection)
        DropConnection();
    ownedConnection = std::move(given);
    connection = ownedConnection.get();
    held = 0;
}

// The connection pointer is cleared along with the ownership; otherwise a later DropConnection
// would close a socket that now belongs to the caller.
std::unique_ptr<SocketClient> HttpClient::ReleaseConnection()
{
    if (!ownedConnection)
        return nullptr;
    DiscardSspiState();
    connection = nullptr;
    held = 0;
    return std::move(ownedConnection);
}

// Runs before every round, so that nothing of a challenge reply shows up in the answer to the
// repeated request, and a failed connect does not leave the previous reply's status behind.
void HttpClient::ResetReply()
{
    contentLength = 0;
    bodyBytesReceived = 0;
    statusCode = 0;
    majorVersion = 0;
    minorVersion = 0;
    reasonPhrase.clear();
    responseHeaders.Clear();
}

// Writes one line per header value, so a name with two values appears twice. The empty line ends
// the request, as there is no body: GET of /a with Host h becomes "GET /a HTTP/1.1\r\nHost:
// h\r\n\r\n".
std::string HttpClient::BuildRequest() const
{
    wxString text = wxString(HttpMethodName(method)) + L" " + requestUri + L" HTTP/1.1\r\n";
    for (const auto& [name, values] : requestHeaders.All()) {
        for (const wxString& value : values)
            text += name + L": " + value + L"\r\n";
    }
    text += L"\r\n";
    const wxScopedCharBuffer utf8 = text.ToUTF8();
    return std::string(utf8.data(), utf8.length());
}

// A connection still open from an earlier request or given by SetConnection is used as it is.
// Otherwise the callback supplies one, or the owned socket is connected, being created first if
// needed.
std::int32_t HttpClient::Connect()
{
    if (connection && connection->GetState() == SocketStateConnected)
        return ResultCode::Ok;
    held = 0;
    if (connectCallback) {
        SocketClient* given = nullptr;
        const std::int32_t result = connectCallback(*this, &given, connectContext);
        if (result != ResultCode::Ok)
            return result;
        // A callback may report success without storing a client; that must not reach the send as
        // a null pointer.
        if (!given)
            return ResultCode::NoConnection;
        connection = given;
        return ResultCode::Ok;
    }
    // A TLS or certificate failure is final for the object: start afresh.
    if (ownedConnection && ownedConnection->GetState() != SocketStateNew &&
        ownedConnection->GetState() != SocketStateClosed)
        ownedConnection.reset();
    if (!ownedConnection) {
        if (tls)
            ownedConnection.reset(new (std::nothrow) SSLSocketClient());
        else
            ownedConnection.reset(new (std::nothrow) SocketClient());
        if (!ownedConnection)
            return ResultCode::NoConnection;
    }
    connection = ownedConnection.get();
    const wxScopedCharBuffer hostUtf8 = host.ToUTF8();
    if (!connection->Connect(std::string(hostUtf8.data(), hostUtf8.length()), port))
        return FailureOrSilence(*connection, ResultCode::ConnectFailed);
    return ResultCode::Ok;
}

// Gets the request answered up to the end of the reply head, in at most two rounds. Repeating it
// needs no rewinding, because the request is one complete string without a body.
std::int32_t HttpClient::Exchange(const std::string& request)
{
    for (int round = 0;; ++round) {
        std::int32_t result = Connect();
        if (result != ResultCode::Ok)
            return result;
        if (receiveBuffer.GetBufSize() < minimumBufferSize)
            receiveBuffer.SetBufSize(bufferSize);
        result = SendAndReadHead(request);
        if (result == ResultCode::Ok)
            return result;
        DropConnection();
        // Checked before the retry, since a send or receive ended by a stop request could
        // otherwise look like a stale connection and be tried again.
        if (IsStopRequested())
            return CancelCode::User;
        // A kept connection the server has closed in the meantime fails the
        // first send or receive; one retry on a new connection covers it.
        if (round > 0 || timeUp || (result != ResultCode::SendFailed && result != ResultCode::NoReply))
            return result;
    }
}

// Parses the held bytes first and receives only when the parser needs more, so a final head that
// arrived together with an interim one is found without waiting. On success the reply fields are
// filled and held covers just the bytes behind the head.
std::int32_t HttpClient::SendAndReadHead(const std::string& request)
{
    // Bytes left behind an earlier reply, for instance one without a body, would be parsed as the
    // start of this one.
    held = 0;
    if (!connection->Send(request.data(), request.size()))
        return FailureOrSilence(*connection, ResultCode::SendFailed);
    HttpReplyHeadParser parser;
    // Bytes of interim 1xx heads skipped: they count towards the cap.
    size_t interimBytes = 0;
    bool received = true;
    for (;;) {
        // The head must end within the cap; what lies beyond it is not looked at.
        const size_t room = HttpMaxHeadSize - interimBytes;
        // Tells the parser that no more bytes will be offered, because the receive failed or the
        // cap is reached, so it has to judge what it has.
        const bool finished = !received || held >= room;
        const HttpHeadParse parse = parser.Parse(Buffer(), std::min(held, room), finished);
        if (parse == HttpHeadParse::Complete) {
            const HttpReplyHead& head = parser.Head();
            if (head.statusCode < 100 || head.statusCode > 199)
                break;
            // An interim reply; the real one follows on the same connection.
            LogInfo("Interim HTTP reply %d skipped", int(head.statusCode));
            interimBytes += head.length;
            held -= head.length;
            std::memmove(Buffer(), Buffer() + head.length, held);
            // The old parser belongs to the skipped head; the next one starts at offset 0 of the
            // moved bytes.
            parser = HttpReplyHeadParser();
            // The connection ended right behind the interim head. NoReply lets Exchange try once
            // more.
            if (!received && held == 0)
                return ResultCode::NoReply;
            continue;
        }
        if (parse == HttpHeadParse::BadStatusLine) {
            LogInfo("Invalid HTTP response: %s", ReceivedText(Buffer(), held));
            held = 0;
            return ResultCode::UnknownServerError;
        }
        if (parse == HttpHeadParse::BadHeaders) {
            LogInfo("Invalid HTTP headers.");
            held = 0;
            return ResultCode::UnknownServerError;
        }
        // size goes in as the free space behind the held bytes and comes back as the number
        // received.
        size_t size = receiveBuffer.GetBufSize() - held;
        received = connection->Receive(Buffer() + held, size);
        if (received) {
            held += size;
        } else if (IsStopRequested()) {
            // With bytes held, a failed receive does not return here: the loop parses them one
            // last time with finished set.
            return CancelCode::User;
        } else if (held == 0) {
            return FailureOrSilence(*connection, ResultCode::NoReply);
        }
        // Checked after each receive, so a peer sending a few bytes at a time cannot stretch the
        // request without end. timeUp also keeps Exchange from retrying this NoReply.
        if (TimeIsUp())
            return ResultCode::NoReply;
    }
    // Noted now because the connection may be dropped while the body is read, before Authenticate
    // needs to know.
    replySecure = connection->IsSecure();
    HttpReplyHead& head = parser.Head();
    statusCode = head.statusCode;
    reasonPhrase = head.reasonPhrase;
    majorVersion = head.majorVersion;
    minorVersion = head.minorVersion;
    responseHeaders = std::move(head.headers);
    // Body bytes that came along with the head move to the front, where ReadBody expects them.
    held -= head.length;
    std::memmove(Buffer(), Buffer() + head.length, held);
    return ResultCode::Ok;
}

// Settles where the body ends; the order of the checks matters. A malformed Content-Length fails
// any reply, CONNECT and HEAD included, and the replies that have no body are sorted out before
// the framing headers are looked at.
std::int32_t HttpClient::DecideBody(BodyMode& mode, bool& closeAfter)
{
    mode = BodyMode::None;
    if (responseHeaders.Has(L"Content-Length") &&
        !ParseContentLength(GetResponseHeader(L"Content-Length"), contentLength)) {
        LogInfo("Invalid HTTP Content-Length: %s", GetResponseHeader(L"Content-Length"));
        return ResultCode::UnknownServerError;
    }
    // Any 2xx opens the tunnel, which stays open for the caller whatever
    // the proxy adds.
    if (method == HttpMethodConnect && statusCode >= 200 && statusCode <= 299) {
        closeAfter = false;
        return ResultCode::Ok;
    }
    closeAfter = IsClose(GetResponseHeader(L"Connection")) || IsClose(GetResponseHeader(L"Proxy-Connection"));
    // These replies have no body even if they announce a length. contentLength keeps the announced
    // value, which is what a HEAD caller asks for.
    if (method == HttpMethodHead || (statusCode >= 100 && statusCode <= 199) || statusCode == 204 ||
        statusCode == 205 || statusCode == 304)
        return ResultCode::Ok;
    // Chunked framing wins over a Content-Length. The length goes back to 0 because PassBody then
    // adds up the real bytes.
    if (GetResponseHeader(L"Transfer-Encoding").CmpNoCase(L"chunked") == 0) {
        mode = BodyMode::Chunked;
        contentLength = 0;
    } else if (responseHeaders.Has(L"Content-Length")) {
        mode = BodyMode::Length;
        // Refused before any of the body is read or written; PassBody checks the cap for bodies of
        // unknown length.
        if (contentLength > maxBodySize) {
            LogError("HTTP reply body of %lld bytes is larger than %lld bytes: refused", (long long)contentLength,
                     (long long)maxBodySize);
            return ResultCode::UnknownServerError;
        }
    } else {
        mode = BodyMode::UntilClose;
        // The close is what marks the end of this body, so the connection cannot carry another
        // reply.
        closeAfter = true;
    }
    return ResultCode::Ok;
}

std::int32_t HttpClient::SendRequest(bool close)
{
    if (method != HttpMethodGet && method != HttpMethodHead && method != HttpMethodConnect)
        return ResultCode::UnsupportedMethod;
    int attempt = 0;
    timeUp = false;
    // With the default cap this is 65536 * 1000 / 16384 = 4000 ms, making 304000 ms in all. A
    // negative cap counts as 0 here, as the cast would turn it into a huge time. The deadline is
    // set once and covers all authentication rounds.
    const std::uint64_t bodyTime = std::uint64_t(std::max<std::int64_t>(maxBodySize, 0)) * 1000 / HttpSlowestRate;
    deadline = clock() + HttpBaseTimeLimit + bodyTime;
    for (;;) {
        ResetReply();
        // Set or removed in every round, so a close asked for by an earlier SendRequest does not
        // stick to this one.
        if (close)
            requestHeaders.Set(L"Connection", L"close");
        else
            requestHeaders.Remove(L"Connection");
        if (!requestHeaders.Has(L"Host"))
            requestHeaders.Set(L"Host", host);
        std::int32_t result = Exchange(BuildRequest());
        // Credentials go with one request only; a new challenge sets them again.
        requestHeaders.Remove(L"Authorization");
        requestHeaders.Remove(L"Proxy-Authorization");
        if (result != ResultCode::Ok)
            return result;
        for (const bool proxy : {false, true}) {
            if (SecIsValidHandle(&SspiContext(proxy)) && !HasSspiChallengeToken(*this, proxy))
                DeleteSecurityContext(&SspiContext(proxy));
        }
        BodyMode mode = BodyMode::None;
        bool closeAfter = false;
        result = DecideBody(mode, closeAfter);
        if (result != ResultCode::Ok) {
            // The body is still unread on the connection, and the next request would take it for
            // its reply.
            DropConnection();
            return result;
        }
        if (IsStopRequested()) {
            DropConnection();
            return CancelCode::User;
        }
        // A challenge's body is read too, so that the answer can go out on the same connection. On
        // failure ReadBody has already dropped the connection.
        result = ReadBody(mode);
        if (result != ResultCode::Ok)
            return result;
        // Done before Authenticate: dropping also discards the SSPI state, so the answer starts a
        // new exchange instead of continuing one tied to the closed connection.
        if (closeAfter)
            DropConnection();
        if (statusCode != 401 && statusCode != 407)
            return ResultCode::Ok;
        // No count limits the rounds here; the credentials callback gets attempt and can decline.
        result = Authenticate(statusCode == 407, attempt);
        if (result != ResultCode::Ok)
            return result;
    }
}

// Ok means that the request is to be sent again; any other result ends SendRequest.
std::int32_t HttpClient::Authenticate(bool proxy, int& attempt)
{
    // A server posing as a proxy gets no proxy credentials, and no peer of
    // a plain connection gets server credentials.
    if (proxy && !proxyPeer) {
        LogError("Proxy authentication asked for by %s, which is no proxy: not answered", requestUri);
        return ResultCode::InvalidPassword;
    }
    if (!proxy && !replySecure) {
        LogError("Authentication asked for %s without TLS: not answered", requestUri);
        return ResultCode::InvalidPassword;
    }
    const HttpAuthSchemes offered = GetOfferedAuthSchemes(*this, proxy);
    // An SSPI exchange under way continues without asking for credentials.
    if (SecIsValidHandle(&SspiContext(proxy)))
        return AnswerChallenge(*this, proxy, offered, wxString(), wxString(), wxString());
    wxString userName, password, domain;
    // attempt advances only when the callback is really asked: 0 on the first call, 1 on the next.
    // Steps of an SSPI exchange under way do not count.
    if (!credentialsCallback ||
        !credentialsCallback(*this, offered, proxy, userName, password, domain, attempt++, credentialsContext))
        return ResultCode::InvalidPassword;
    return AnswerChallenge(*this, proxy, offered, userName, password, domain);
}

std::int32_t HttpClient::ReadBody(BodyMode mode)
{
    if (mode == BodyMode::None)
        return ResultCode::Ok;
    if (mode == BodyMode::Chunked)
        return ReadChunkedBody();
    for (;;) {
        size_t passed = held;
        // Takes no more than the body still lacks: with a length of 10 and 14 bytes held, 10 are
        // passed on and the other 4 are discarded below.
        if (mode == BodyMode::Length)
            passed = size_t(std::min<std::int64_t>(std::int64_t(held), contentLength - bodyBytesReceived));
        if (passed > 0) {
            const std::int32_t result = PassBody(Buffer(), passed, mode == BodyMode::UntilClose);
            if (result != ResultCode::Ok)
                return result;
        }
        held = 0;
        // Tested before receiving, so a body of length 0 ends at once instead of waiting for bytes
        // that never come.
        if (mode == BodyMode::Length && bodyBytesReceived >= contentLength)
            return ResultCode::Ok;
        const std::int32_t result = ReceiveMore();
        if (result == ResultCode::NoReply && mode == BodyMode::UntilClose) {
            // Only the peer's orderly end says that the body is whole.
            if (endedCleanly)
                return ResultCode::Ok;
            LogError("HTTP reply body cut short after %lld bytes", (long long)bodyBytesReceived);
        }
        if (result != ResultCode::Ok)
            return result;
    }
}

// start marks how far the held bytes are worked off, and chunks keeps its place in the framing
// between calls. Bytes are moved only when more are needed, not after each chunk.
std::int32_t HttpClient::ReadChunkedBody()
{
    HttpChunkedBody chunks;
    size_t start = 0;
    for (;;) {
        const HttpChunkedBody::Piece piece = chunks.Next(Buffer() + start, held - start);
        if (piece.step == HttpChunkedBody::Step::Bad) {
            LogInfo("Invalid HTTP chunked body.");
            DropConnection();
            return ResultCode::UnknownServerError;
        }
        if (piece.dataLength > 0) {
            const std::int32_t result = PassBody(Buffer() + start + piece.dataOffset, piece.dataLength, true);
            if (result != ResultCode::Ok)
                return result;
        }
        // Advanced only after the data is passed on, since dataOffset counts from the old start.
        start += piece.consumed;
        if (piece.step == HttpChunkedBody::Step::End) {
            held = 0;
            return ResultCode::Ok;
        }
        if (piece.step == HttpChunkedBody::Step::NeedMore) {
            // Keeps the unfinished rest and frees the space before it: with 100 bytes held and
            // start at 90, the last 10 move to the front.
            held -= start;
            std::memmove(Buffer(), Buffer() + start, held);
            start = 0;
            const std::int32_t result = ReceiveMore();
            if (result != ResultCode::Ok)
                return result;
        }
    }
}

std::int32_t HttpClient::PassBody(const char* data, size_t size, bool countContent)
{
    // A challenge's body is no part of what the caller asked for: the
    // request is sent again and the answer's body follows.
    const bool challenge = statusCode == 401 || statusCode == 407;
    // Comparing with what is left of the cap avoids a sum that could overflow. With a cap of 65536
    // and 65000 received, 536 more bytes pass and 537 are refused. Challenge bodies count too,
    // though they are not written.
    if (std::int64_t(size) > maxBodySize - bodyBytesReceived) {
        LogError("HTTP reply body larger than %lld bytes: refused", (long long)maxBodySize);
        DropConnection();
        return ResultCode::UnknownServerError;
    }
    // A short write means that the output failed; the rest of the body stays unread, so the
    // connection cannot be kept.
    if (output && !challenge && output->Write(data, size).LastWrite() < size) {
        DropConnection();
        return ResultCode::WriteFailed;
    }
    bodyBytesReceived += std::int64_t(size);
    // Not for a body with Content-Length, whose contentLength already holds the full size.
    if (countContent)
        contentLength += std::int64_t(size);
    return ResultCode::Ok;
}

std::int32_t HttpClient::ReceiveMore()
{
    // Cleared first, so that a stop or a time limit is not taken for the orderly end of an
    // until-close body.
    endedCleanly = false;
    std::int32_t result = CancelCode::User;
    if (!IsStopRequested()) {
        size_t size = receiveBuffer.GetBufSize() - held;
        if (connection->Receive(Buffer() + held, size)) {
            held += size;
            if (!TimeIsUp())
                return ResultCode::Ok;
            result = ResultCode::NoReply;
        } else {
            // Read before DropConnection, which closes the connection and forgets a borrowed one.
            endedCleanly = connection->EndedCleanly();
            result = IsStopRequested() ? CancelCode::User : ResultCode::NoReply;
        }
    }
    DropConnection();
    return result;
}

// Once true it stays true until the next SendRequest. It does not interrupt a receive that is
// waiting; it is looked at when one returns.
bool HttpClient::TimeIsUp()
{
    if (!timeUp && clock() > deadline) {
        timeUp = true;
        LogError("No complete HTTP reply for %s in time: given up", requestUri);
    }
    return timeUp;
}

void HttpClient::DiscardSspiSide(bool proxy)
{
    if (SecIsValidHandle(&SspiContext(proxy)))
        DeleteSecurityContext(&SspiContext(proxy));
    if (SecIsValidHandle(&SspiCredentials(proxy)))
        FreeCredentialsHandle(&SspiCredentials(proxy));
    // The handles are marked invalid after release, since the same side is discarded again by
    // later drops and by the destructor and must not be freed twice.
    SecInvalidateHandle(&SspiContext(proxy));
    SecInvalidateHandle(&SspiCredentials(proxy));
}

void HttpClient::DiscardSspiState()
{
    DiscardSspiSide(false);
    DiscardSspiSide(true);
}

void HttpClient::DropConnection()
{
    if (connection)
        connection->Close();
    DiscardSspiState();
    // An owned socket object stays, closed, for Connect to open again; a forgotten borrowed one
    // makes Connect ask the callback anew.
    if (!ownedConnection)
        connection = nullptr;
    held = 0;
}
