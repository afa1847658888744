/*
 * Checks when the filter streams report progress and how a stop request ends a copy. Bytes read or
 * written through a filter add up until they exceed 64 KiB, and then go out as one event. The
 * events pass through a HeldStatusQueue, whose Forward is called before the StatusQueue behind it
 * is drained. What remains below the threshold is reported at the end, by the destructor of a
 * prepare filter or at the short read of a restore filter.
 */
#include "runtime/threads/stoppable_thread.h"
#include "service/streams/memory_stream.h"
#include "runtime/streams/null_stream.h"
#include "service/streams/prepare_filter_input_stream.h"
#include "service/streams/prepare_filter_output_stream.h"
#include "service/streams/restore_filter_input_stream.h"
#include "tests/service/stream_helpers.h"
#include "tests/support/base_library_environment.h"

#include <gtest/gtest.h>

#include <atomic>

#include <wx/utils.h>

namespace {

// Reduces events to their byte counts, in order, and checks on the way that they all carry the
// expected code.
std::vector<std::int64_t> Bytes(const std::vector<ProgressEvent>& events, PipeMessageCode code)
{
    std::vector<std::int64_t> bytes;
    for (const ProgressEvent& event : events) {
        EXPECT_EQ(event.code, code);
        bytes.push_back(event.bytes);
    }
    return bytes;
}

TEST(PrepareFilterInputStream, ReportsAfterMoreThan64KiBAndTheRestAtTheEnd)
{
    StatusQueue queue;
    HeldStatusQueue held(&queue);
    wxNullStream zeros;
    std::vector<unsigned char> buffer(65536);
    {
        wxPrepareFilterInputStream stream(zeros, &held);
        EXPECT_EQ(stream.Read(buffer.data(), 65536).LastRead(), 65536u);
        // Forwarding first makes the empty result below meaningful: no event was merely still held
        // back.
        held.Forward();
        EXPECT_TRUE(DrainEvents(queue).empty()) << "65536 bytes are not more than 64 KiB";
        // The 65537th byte crosses the threshold, and the event carries the whole sum, not just
        // this read. Counting then starts again from zero, which leaves the next 100 bytes for the
        // destructor.
        stream.Read(buffer.data(), 1);
        held.Forward();
        EXPECT_EQ(Bytes(DrainEvents(queue), PipeMessageCode::PrepareProgress), std::vector<std::int64_t>{65537});
        stream.Read(buffer.data(), 100);
    }
    held.Forward();
    EXPECT_EQ(Bytes(DrainEvents(queue), PipeMessageCode::PrepareProgress), std::vector<std::int64_t>{100});
}

TEST(PrepareFilterOutputStream, ReportsWhatPassedToTheParent)
{
    StatusQueue queue;
    HeldStatusQueue held(&queue);
    CollectingOutputStream sink;
    const std::vector<unsigned char> data = RandomBytes(200000, 1);
    {
        // The inner scope destroys the stream before the events are drained, so a wrong extra
        // report from the destructor would show up as a third event.
        wxPrepareFilterOutputStream stream(sink, &held);
        for (std::size_t at = 0; at < data.size(); at += 50000)
            stream.Write(data.data() + at, 50000);
    }
    held.Forward();
    // 100000 and 100000 each pass 64 KiB; nothing is left for the end.
    EXPECT_EQ(Bytes(DrainEvents(queue), PipeMessageCode::PrepareProgress), (std::vector<std::int64_t>{100000, 100000}));
    EXPECT_EQ(sink.bytes, data);
}

TEST(RestoreFilterInputStream, ReportsAtTheShortReadOfTheEnd)
{
    StatusQueue queue;
    HeldStatusQueue held(&queue);
    ChunkedInputStream source(RandomBytes(10, 2), 4096);
    // The stream is still alive when the events are checked, so the 10 bytes must have been
    // reported while reading and not by a destructor.
    wxRestoreFilterInputStream stream(source, held);
    EXPECT_EQ(ReadAll(stream).size(), 10u);
    held.Forward();
    EXPECT_EQ(Bytes(DrainEvents(queue), PipeMessageCode::RestoreProgress), std::vector<std::int64_t>{10});
}

TEST(RestoreFilterInputStream, ReportsEvery64KiBOfALongFile)
{
    StatusQueue queue;
    HeldStatusQueue held(&queue);
    ChunkedInputStream source(RandomBytes(200000, 3), 4096);
    wxRestoreFilterInputStream stream(source, held);
    EXPECT_EQ(ReadAll(stream).size(), 200000u);
    held.Forward();
    std::int64_t sum = 0;
    const std::vector<std::int64_t> reports = Bytes(DrainEvents(queue), PipeMessageCode::RestoreProgress);
    for (std::int64_t bytes : reports) {
        // A report can overshoot 64 KiB by at most one piece of 4096 bytes. Sixteen pieces make
        // exactly 65536, which is not yet more, so the seventeenth triggers the report at 69632;
        // after two of these, 60736 bytes are left for the end.
        EXPECT_LE(bytes, 65536 + 4096);
        sum += bytes;
    }
    EXPECT_EQ(sum, 200000);
    EXPECT_EQ(reports.size(), 3u) << "two of 69632 bytes, the rest at the end";
}

// Copies an endless source through the stream until it fails; counts what
// was read after the stop request.
class CopyingThread : public StoppableThread {
public:
    CopyingThread() : StoppableThread(wxTHREAD_JOINABLE) {}

    std::atomic<bool> running{false};
    std::atomic<std::int64_t> afterStop{-1};
    // Not atomic, unlike the two members above: it is written at the end of Work and read only
    // after RequestStop has returned.
    wxStreamError finalState = wxSTREAM_NO_ERROR;

protected:
    ExitCode Work() override
    {
        wxNullStream zeros;
        // Runs without a status queue, so this covers the stop check of the filter apart from its
        // reports.
        wxPrepareFilterInputStream stream(zeros, nullptr);
        std::vector<unsigned char> buffer(4096);
        std::int64_t sinceStop = 0;
        bool stopSeen = false;
        running = true;
        // The source never ends, so the loop is left only when the filter itself refuses a read.
        while (stream.Read(buffer.data(), buffer.size()).LastRead() > 0) {
            // The read during which the stop is first noticed is counted too, since the sum is
            // updated after this check in the same round.
            if (!stopSeen && TestDestroy())
                stopSeen = true;
            if (stopSeen)
                sinceStop += 4096;
        }
        afterStop = sinceStop;
        finalState = stream.GetLastError();
        return nullptr;
    }
};

TEST(PrepareFilterInputStream, StopRequestEndsACopyWithin64KiB)
{
    CopyingThread thread;
    ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
    // Waits until the copy is under way, so that the stop meets a thread in its loop and not one
    // that has yet to start.
    while (!thread.running)
        wxMilliSleep(1);
    thread.RequestStop();
    // The filter may let up to 64 KiB pass before it notices the stop, plus the one buffer of 4096
    // bytes that crosses this mark.
    EXPECT_LE(thread.afterStop.load(), 65536 + 4096);
    EXPECT_EQ(thread.finalState, wxSTREAM_READ_ERROR);
}

} // namespace
