// BandwidthTest: the agent that measures the upload rate for the set-up
// wizard. It fills a buffer of ServerConnection::kBandwidthTestSize random
// bytes (random data cannot be compressed on its way) and uploads it
// (ServerConnection::TestBandwidth), which reports its progress on the
// event queue; at the end it reports exactly one BandwidthTestStop with the
// result: 0 or the upload's result, -23 when no random data could be made,
// -254 when the buffer could not be had.
//
// Thread-safety: a thread of its own; the event queue is safe from any thread.
#pragma once

#include "net/protocol/server_connection.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "service/agents/service_agent.h"

#include <cstddef>
#include <cstdint>

// Fills buffer with size random bytes; false with an error code to log.
using RandomSource = bool (*)(std::uint8_t* buffer, size_t size, unsigned long* error);

// The system's random generator.
bool FillWithRandomBytes(std::uint8_t* buffer, size_t size, unsigned long* error);

class BandwidthTest : public ServiceAgent {
public:
    static constexpr std::int32_t NoRandomData = -23;
    static constexpr std::int32_t NoBuffer = -254;

    BandwidthTest(SyncQueue<PipeMessageBase>* events, wxSemaphore& runningLock,
                  RandomSource random = FillWithRandomBytes);

protected:
    // The result as the exit code.
    ExitCode RunAgent() override;

private:
    std::int32_t Test();
    void Report(std::int32_t result);

    SyncQueue<PipeMessageBase>* const events;
    const RandomSource random;
    ServerConnection server;
};
