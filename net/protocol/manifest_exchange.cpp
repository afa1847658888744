/*
 * Asks the data server for the hash of a machine's manifest, or for the manifest itself, over the
 * held data connection. Both requests are two lines, a command and the account line. The download
 * reads just enough of the reply to tell an error from a body, pushes the body bytes back into the
 * socket stream and lets the manifest import pull the rest through a stream that knows where the
 * body ends. After a success the connection stays held for the next request; a bad reply or failed
 * import drops it.
 */
#include "net/api/basic_credential.h"
#include "net/http/chunked_encoding_input_stream.h"
#include "net/protocol/data_request.h"
#include "net/protocol/error_reply.h"
#include "net/protocol/server_connection.h"
#include "net/protocol/server_version.h"
#include "net/reply_codes.h"
#include "net/socket/socket_client_stream.h"
#include "runtime/log/log.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "runtime/threads/stop_utils.h"
#include "stores/manifest/sqlite_manifest.h"
#include "runtime/text/peer_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The older servers' manifest body: exactly length bytes of the socket
// stream, then the end.
class ManifestBodyStream : public wxFilterInputStream {
public:
    ManifestBodyStream(wxInputStream& source, std::int64_t length) : wxFilterInputStream(source), left(length) {}

protected:
    // Takes bytes from the parent through Read, so those pushed back with Ungetch come first, and
    // asks for no more than left, so nothing after the body is consumed.
    size_t OnSysRead(void* buffer, size_t size) override
    {
        if (left <= 0) {
            m_lasterror = wxSTREAM_EOF;
            return 0;
        }
        const size_t read = m_parent_i_stream->Read(buffer, size_t(std::min<std::int64_t>(left, std::int64_t(size))))
                                .LastRead();
        left -= std::int64_t(read);
        // No byte although some are still due: the parent's own error is passed on, and if it
        // reports none a read error is set, so a 0 is not returned with a clean state.
        if (read == 0)
            m_lasterror = m_parent_i_stream->GetLastError() == wxSTREAM_NO_ERROR ? wxSTREAM_READ_ERROR
                                                                                 : m_parent_i_stream->GetLastError();
        return read;
    }

private:
    std::int64_t left;
};

wxString AccountLine(const wxString& userName, const ByteBuffer& password, const wxString& machineId)
{
    return BuildBasicCredential(userName, password, true) + L":" + machineId + L"\n";
}

} // namespace

std::int32_t ServerConnection::GetManifestHash(const wxString& userName, const wxString& machineId, wxString& hash,
                                               const ByteBuffer& password)
{
    hash.clear();
    const wxString request = L"manifest_hash2\n" + AccountLine(userName, password, machineId);
    SocketClient* connection = nullptr;
    std::string text;
    const std::int32_t result = RequestReplyLine(*this, &connection, request, text);
    // RequestReplyLine has already dealt with the connection, and hash stays empty.
    if (result != ResultCode::Ok)
        return result;
    hash = wxString::FromUTF8(text.data(), text.size());
    hash.Trim(true);
    // Clears just the local copy; the held connection stays open for the next request.
    CloseConnection(false, &connection);
    return ResultCode::Ok;
}

std::int32_t ServerConnection::GetManifest(const wxString& userName, const ByteBuffer& password,
                                           const wxString& machineId, SqliteManifest& manifest,
                                           SyncQueue<PipeMessageBase>* statusQueue)
{
    SocketClient* connection = nullptr;
    std::int32_t result = OpenDataConnection(*this, &connection);
    if (result != ResultCode::Ok)
        return result;
    // Chosen once the connection is open: a new one has only now told the
    // server's version.
    const bool chunked = IsServerNewerThan1040(serverVersion);
    const wxString request = (chunked ? L"manifest2\n" : L"manifest\n") + AccountLine(userName, password, machineId);
    result = SendOnDataConnection(*this, &connection, request);
    if (result != ResultCode::Ok)
        return result;

    wxSocketClientStream socket(connection);
    // The head of the reply: enough to tell an error reply, and for the
    // older form the whole length line, however the records cut it.
    std::string head;
    // Five bytes are enough for the chunked form because "error" has five letters. The older form
    // needs its whole length line, and 8192 bytes end the search in both.
    auto headComplete = [&] {
        const bool lineEnded = head.find('\n') != std::string::npos;
        return head.size() >= 8192 || lineEnded || (chunked && head.size() >= 5);
    };
    while (!headComplete()) {
        char buffer[8192];
        // The room shrinks with what is already held: with 3000 bytes in head at most 5192 are
        // read, so head never exceeds 8192.
        const size_t read = socket.Read(buffer, sizeof buffer - head.size()).LastRead();
        if (read == 0)
            break;
        head.append(buffer, read);
    }
    if (head.empty())
        return DropAfterFailedReceive(*this, &connection, ResultCode::NoReply);
    if (head.size() > 4 && IsErrorReply(head.data(), head.size())) {
        CloseConnection(true, &connection);
        return ParseErrorReply(wxString::FromUTF8(head.data(), head.size()));
    }

    bool imported = false;
    if (chunked) {
        // The chunk decoder has to start at the first chunk size, so the bytes read for the check
        // go back in front of the stream.
        socket.Ungetch(head.data(), head.size());
        wxChunkedEncodingInputStream body(socket);
        imported = manifest.ImportManifest(body);
    } else {
        const std::size_t lineEnd = head.find('\n');
        if (lineEnd == std::string::npos) {
            LogInfo("Invalid manifest response: %s", wxString::FromUTF8(head.data(), head.size()));
            CloseConnection(true, &connection);
            return ResultCode::UnknownServerError;
        }
        std::int64_t length = 0;
        if (!ParseWholeNumber(std::string_view(head.data(), lineEnd), length, std::int64_t(0))) {
            LogInfo("Invalid manifest response: %s", wxString::FromUTF8(head.data(), head.size()));
            CloseConnection(true, &connection);
            return ResultCode::UnknownServerError;
        }
        // Only what follows the length line is body. For the head "12\n<man" lineEnd is 2, length
        // is 12 and the last 7 - 2 - 1 = 4 bytes are pushed back.
        socket.Ungetch(head.data() + lineEnd + 1, head.size() - lineEnd - 1);
        LogInfo("Receiving manifest, length = %lld", (long long)length);
        // Sent for this form only, since a chunked body does not tell its total length ahead.
        if (statusQueue)
            statusQueue->Push(std::make_unique<PipeMessage>(PipeMessageCode::ManifestDownload, length));
        ManifestBodyStream body(socket, length);
        imported = manifest.ImportManifest(body);
    }
    // An import that stopped early may leave body bytes unread, which the next request would take
    // for its reply, so the connection is not kept.
    if (!imported) {
        LogInfo("Unable to parse manifest.");
        CloseConnection(true, &connection);
        return ResultCode::UnknownServerError;
    }
    CloseConnection(false, &connection);
    return ResultCode::Ok;
}
