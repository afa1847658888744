/*
 * Runs one upload measurement: RunAgent has Test make the random data and send it, then hands the
 * result, early failures included, to Report before it closes the connections and returns the same
 * value as exit code.
 */
#include "service/agents/bandwidth_test.h"

#include "runtime/log/log.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>
#include <new>

bool FillWithRandomBytes(std::uint8_t* buffer, size_t size, unsigned long* error)
{
    // RAND_bytes takes an int length, so a size above INT_MAX is refused before the cast could
    // change it.
    if (size <= size_t(INT_MAX) && RAND_bytes(buffer, int(size)) == 1)
        return true;
    *error = ERR_get_error();
    return false;
}

BandwidthTest::BandwidthTest(SyncQueue<PipeMessageBase>* events, wxSemaphore& runningLock, RandomSource random)
    : ServiceAgent(runningLock, events), events(events), random(random)
{
}

wxThread::ExitCode BandwidthTest::RunAgent()
{
    LogInfo("Starting  bandwidth test.");
    const std::int32_t result = Test();
    Report(result);
    server.CloseConnections();
    return reinterpret_cast<ExitCode>(static_cast<std::intptr_t>(result));
}

std::int32_t BandwidthTest::Test()
{
    // The nothrow form gives null when memory is short, which becomes the result -254 instead of
    // an exception leaving the thread.
    const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow)
                                                     std::uint8_t[ServerConnection::kBandwidthTestSize]);
    if (!buffer)
        return NoBuffer;
    unsigned long error = 0;
    if (!random(buffer.get(), ServerConnection::kBandwidthTestSize, &error)) {
        LogError("Unable to generate random data: %d", static_cast<int>(error));
        return NoRandomData;
    }
    const std::int32_t result = server.TestBandwidth(buffer.get(), events);
    LogInfo("Bandwidth test finished with code 0x%08x", static_cast<unsigned>(result));
    return result;
}

void BandwidthTest::Report(std::int32_t result)
{
    // The stop message goes to the queue EndEvents gives, not to the events member; without one
    // nothing is pushed.
    if (SyncQueue<PipeMessageBase>* ending = EndEvents())
        ending->Push(std::make_unique<PipeMessage>(PipeMessageCode::BandwidthTestStop, result));
}
