#include "net/protocol/server_connection.h"
#include "net/reply_codes.h"
#include "net/socket/socket_client.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "runtime/settings/option_keys.h"
#include "runtime/threads/stop_utils.h"

#include <memory>

namespace {

constexpr int kBandwidthTestBlock = 8192;

void Report(SyncQueue<PipeMessageBase>* statusQueue, PipeMessageCode code, std::int64_t bytes)
{
    if (statusQueue)
        statusQueue->Push(std::make_unique<PipeMessage>(code, bytes));
}

} // namespace

std::int32_t ServerConnection::TestBandwidth(const std::uint8_t* buffer, SyncQueue<PipeMessageBase>* statusQueue)
{
    if (IsStopRequested())
        return CancelCode::User;
    SocketClient* connection = nullptr;
    const std::int32_t result = GetClientConnection(&connection);
    if (result != ResultCode::Ok)
        return result;
    // The credential is sent verbatim, as the servers expect it.
    const wxString head = wxString::Format(
        L"GET /dev/null HTTP/1.1\r\nHost: %s\r\nAuthorization: Basic %s\r\nContent-Length: %d\r\n\r\n", clientHost,
        GetBandwidthTestCredential(), kBandwidthTestSize);
    const wxScopedCharBuffer headBytes = head.utf8_str();
    if (!connection->Send(headBytes.data(), headBytes.length())) {
        CloseConnection(true, &connection);
        return IsStopRequested() ? CancelCode::User : ResultCode::SendFailed;
    }
    Report(statusQueue, PipeMessageCode::BandwidthTestStart, kBandwidthTestSize);
    for (int offset = 0; offset < kBandwidthTestSize; offset += kBandwidthTestBlock) {
        if (IsStopRequested()) {
            CloseConnection(true, &connection);
            return CancelCode::User;
        }
        if (!connection->Send(buffer + offset, kBandwidthTestBlock)) {
            CloseConnection(true, &connection);
            return IsStopRequested() ? CancelCode::User : ResultCode::SendFailed;
        }
        Report(statusQueue, PipeMessageCode::BandwidthTestProgress, kBandwidthTestBlock);
    }
    // The reply is not wanted, but a connection closed with bytes unread
    // (the reply, session tickets) is reset and may lose the body's end on
    // its way; nor may it serve the next API request with the reply still
    // waiting. So the reply is taken and dropped, and the connection closed.
    char reply[8192];
    std::size_t size = sizeof reply;
    connection->Receive(reply, size);
    CloseConnection(true, &connection);
    return ResultCode::Ok;
}
