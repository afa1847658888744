// The program's copy of the service status is written by the pipe thread
// while the GUI thread reads it and adds empty samples: no reader may ever
// see a value, a string or a meter half-written.
#include "client/state/client_status_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Snapshot k: every string "file k", every value k, the flags k's low bits.
StatePipeMessage Snapshot(std::int64_t k)
{
    const wxString text = wxString::Format("file %lld", static_cast<long long>(k));
    return StatePipeMessage({text, text, text}, std::vector<std::int64_t>(StatusValue::Count, k),
                            std::uint32_t(k) & 0x3FFFFF);
}

TEST(ClientStatusModel, ReadersNeverSeeATornState)
{
    constexpr std::int64_t Rounds = 20000;
    ClientStatusModel model;
    std::atomic<bool> done{false};

    std::thread pipeThread([&] {
        for (std::int64_t k = 1; k <= Rounds; ++k) {
            model.ApplyStateMessage(Snapshot(k));
            // Each keeps the snapshot's shape: the file is the same text,
            // and the prepared bytes stay held at their total (k).
            model.Apply(PipeMessage(PipeMessageCode::PreparingFile, wxString::Format("file %lld", (long long)k)));
            model.Apply(PipeMessage(PipeMessageCode::PrepareProgress, std::int64_t(4096), 10));
        }
        done = true;
    });

    std::int64_t last = 0;
    std::int64_t reads = 0;
    while (!done || reads == 0) {
        model.AddEmptySamples();
        const auto seen = model.Read([](const StatusModel& state) {
            state.GetPrepareMeter().GetRecentRate();
            return state.CreateStateMessage();
        });
        const std::int64_t k = seen->values[0];
        for (std::int64_t value : seen->values)
            ASSERT_EQ(value, k);
        if (k > 0) {
            for (const wxString& text : seen->strings)
                ASSERT_EQ(text, wxString::Format("file %lld", static_cast<long long>(k)));
            ASSERT_EQ(seen->flags, std::uint32_t(k) & 0x3FFFFF);
        }
        ASSERT_GE(k, last);
        last = k;
        ++reads;
    }
    pipeThread.join();
    EXPECT_EQ(model.Read([](const StatusModel& state) { return state.CreateStateMessage()->values[0]; }), Rounds);
}

} // namespace
