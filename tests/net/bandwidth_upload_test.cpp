// The bandwidth test's upload to the reference server: its request head,
// the whole body, its progress events, and its credential setting.
#include "net/protocol/protocol.h"
#include "net/reply_codes.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "tests/net/data_reference_server.h"

#include <vector>

namespace {

// Uploads a fixed-size body to the reference server and checks it from both ends: the events put
// on the caller's queue, and the head and body length the server recorded. The queue is optional,
// so the upload is run with and without one. The authorization text has a default that an option
// replaces.
class BandwidthUploadTest : public DataSessionTest {};

TEST_F(BandwidthUploadTest, TheBodyIsSentInBlocksWithTheirEvents)
{
    // TestBandwidth takes a pointer without a length, so the buffer must hold the full
    // kBandwidthTestSize bytes.
    const std::vector<std::uint8_t> buffer(ServerConnection::kBandwidthTestSize, 0x5a);
    for (bool withQueue : {true, false}) {
        SCOPED_TRACE(withQueue);
        ServerConnection connection;
        SyncQueue<PipeMessageBase> events;
        ASSERT_EQ(connection.TestBandwidth(buffer.data(), withQueue ? &events : nullptr), ResultCode::Ok);
        std::vector<std::pair<PipeMessageCode, std::int64_t>> seen;
        // Pop gives null on an empty queue, which ends the loop; it also covers the pass without a
        // queue.
        while (std::unique_ptr<PipeMessageBase> event = events.Pop()) {
            const auto& message = static_cast<const PipeMessage&>(*event);
            seen.emplace_back(message.code, message.value64);
        }
        if (withQueue) {
            // One start event with the total, then 128 blocks of 8192 bytes: 128 * 8192 = 1048576.
            // ASSERT, because front() needs an element.
            ASSERT_EQ(seen.size(), 129u);
            EXPECT_EQ(seen.front(), std::make_pair(PipeMessageCode::BandwidthTestStart, std::int64_t(1048576)));
            for (size_t block = 1; block < seen.size(); ++block)
                EXPECT_EQ(seen[block], std::make_pair(PipeMessageCode::BandwidthTestProgress, std::int64_t(8192)));
        } else {
            EXPECT_TRUE(seen.empty());
        }
    }
    const http_peers::SeenRequest request = server->WaitForRequest(1);
    EXPECT_NE(request.head.find("GET /dev/null HTTP/1.1\r\n"), std::string::npos);
    EXPECT_NE(request.head.find("Authorization: Basic plovnix:kM3t6QW1RZYXPd84\r\n"), std::string::npos);
    EXPECT_NE(request.head.find("\r\nContent-Length: 1048576"), std::string::npos);
    EXPECT_TRUE(server->WaitForOutput("BODY 1 1048576"));
    EXPECT_TRUE(server->WaitForOutput("BODY 2 1048576"));
}

TEST_F(BandwidthUploadTest, TheCredentialIsASetting)
{
    wxRegKey options(GetSettingsRegistryPath() + L"\\options");
    // Written before the upload so that it replaces the default; the text follows "Basic" as it
    // stands, without Base64.
    ASSERT_TRUE(options.SetValue(L"bandwidthtestauth", L"tester:other"));
    const std::vector<std::uint8_t> buffer(ServerConnection::kBandwidthTestSize, 1);
    ServerConnection connection;
    ASSERT_EQ(connection.TestBandwidth(buffer.data(), nullptr), ResultCode::Ok);
    EXPECT_NE(server->WaitForRequest(1).head.find("Authorization: Basic tester:other\r\n"), std::string::npos);
}

} // namespace
