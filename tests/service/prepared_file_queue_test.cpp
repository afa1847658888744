/*
 * Checks how a bounded queue hands prepared records from a producer to a consumer in batches, when
 * either side has to wait, and who closes the share files. Tests of waiting put the blocking call
 * on a Worker, poll the queue until it reports that side as waiting, and then act from the test
 * thread. Calls made directly on the test thread must not block, so the queue is filled only up to
 * its limits and is usually marked finished before it is drained.
 */
#include "service/prepare/prepared_file_queue.h"

#include "platform/files/files.h"
#include "service/streams/share_pool.h"
#include "tests/support/stoppable_worker.h"
#include "tests/support/test_root.h"
#include "tests/support/wait_until.h"


#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>

namespace {

constexpr std::int64_t MiB = 1 << 20;

// A plain local array of handles starts with indeterminate values, so the slots are filled with
// INVALID_HANDLE_VALUE to mark that no share is there.
std::array<HANDLE, PreparedFile::kShareCount> NoHandles()
{
    std::array<HANDLE, PreparedFile::kShareCount> handles;
    handles.fill(INVALID_HANDLE_VALUE);
    return handles;
}

// A record without share files: only its name and patch size matter here.
std::unique_ptr<PreparedFile> Record(std::int64_t patchSize, const wxString& name = "C:\\a.txt",
                                     const std::array<HANDLE, PreparedFile::kShareCount>& handles = NoHandles(),
                                     const wxString& tempBase = wxString())
{
    // The same number goes into three arguments of the patch, so the size a test asks for holds
    // for the queue's count of patch data.
    const PatchInfo patch(0, 1, 2, patchSize, patchSize, "hash", patchSize, 0x20);
    return std::make_unique<PreparedFile>(1, name, tempBase, handles, "hash", std::array<wxString, 12>{}, patch,
                                          7, nullptr, nullptr, wxString());
}

// Pushes from the calling thread, so the records must fit within the limits: with nobody taking
// batches, a Push that waits would hang the test. A failed assertion leaves only this helper, not
// the test that called it.
void PushSizes(PreparedFileQueue& queue, std::int64_t count, std::int64_t patchSize)
{
    for (std::int64_t i = 0; i < count; ++i)
        ASSERT_TRUE(queue.Push(Record(patchSize)));
}

// Drains the queue until an empty batch shows the end. The queue must be marked finished first, or
// PopBatch would wait for more records once too few are left to fill a batch.
std::vector<std::size_t> BatchSizes(PreparedFileQueue& queue)
{
    std::vector<std::size_t> sizes;
    for (;;) {
        const auto batch = queue.PopBatch();
        if (batch.empty())
            return sizes;
        sizes.push_back(batch.size());
    }
}

TEST(PreparedFileQueue, BatchesHoldAtMost500RecordsAnd20MiBButAtLeastOne)
{
    // The first case pushes 1100 records before anything is popped. With a lower limit the push
    // after the last free place would wait forever on this thread.
    if (PreparedFileQueue().GetMaxEntries() < 1100)
        GTEST_SKIP() << "this process may not keep the share files of 1100 records open";
    // Three patches of 8 MiB split as 2 and 1, since 16 MiB fit into a batch but 24 MiB exceed 20.
    // A patch of 25 MiB exceeds the limit by itself and still goes out, alone: small neighbours
    // before or after it end up in batches of their own.
    const struct {
        std::vector<std::pair<std::int64_t, std::int64_t>> pushes; // count, patch size
        std::vector<std::size_t> batches;
    } cases[] = {
        {{{1100, 100}}, {500, 500, 100}},
        {{{3, 8 * MiB}}, {2, 1}},
        {{{1, 25 * MiB}, {2, 10}}, {1, 2}},
        {{{1, 10}, {1, 25 * MiB}, {1, 10}}, {1, 1, 1}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        PreparedFileQueue queue;
        for (const auto& [count, size] : c.pushes)
            PushSizes(queue, count, size);
        queue.MarkFinished();
        EXPECT_EQ(BatchSizes(queue), c.batches);
    }
}

TEST(PreparedFileQueue, ConsumerWaitsFor500RecordsOrTheEnd)
{
    PreparedFileQueue queue;
    PushSizes(queue, 499, 10);
    std::vector<std::unique_ptr<PreparedFile>> batch;
    Worker consumer([&] { batch = queue.PopBatch(); });
    // Seeing the consumer wait proves that 499 records do not release a batch; the single push
    // after it is then what wakes the consumer.
    ASSERT_TRUE(WaitUntil([&] { return queue.IsConsumerWaiting(); }));
    PushSizes(queue, 1, 10);
    // The batch is a plain variable written by the worker, so it may be read only after the worker
    // has ended.
    consumer.Wait();
    EXPECT_EQ(batch.size(), 500u);

    // 20 MiB of patch data release a batch as well.
    PushSizes(queue, 2, 10 * MiB);
    // Two patches of 10 MiB reach exactly 20 MiB. The queue is not marked finished here, so this
    // call returns only because that size is enough.
    EXPECT_EQ(queue.PopBatch().size(), 2u);
}

// Reaches each limit in turn, by number of records and by patch data. Three patches of 20 MiB are
// still accepted, and a further record of one byte has to wait.
TEST(PreparedFileQueue, ProducerWaitsAtTheLimitsUntilStopped)
{
    const struct {
        std::int64_t count;
        std::int64_t patchSize;
    } cases[] = {{-1, 1}, {3, 20 * MiB}}; // -1: as many as the queue holds
    // Taken by copy because the -1 is replaced below by the real limit, while the table is const.
    for (auto c : cases) {
        PreparedFileQueue queue;
        if (c.count < 0)
            c.count = queue.GetMaxEntries();
        PushSizes(queue, c.count, c.patchSize);
        // Starts as true so that the false expected later can come only from the return value of
        // Push.
        std::atomic<bool> pushed = true;
        std::atomic<bool> finished = false;
        Worker producer([&] {
            pushed = queue.Push(Record(1));
            finished = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return queue.IsProducerWaiting(); }));
        EXPECT_FALSE(finished) << c.count;
        producer.RequestStop();
        EXPECT_FALSE(pushed) << c.count;
        // The refused record must not have slipped in: the batches together hold just the records
        // pushed before the wait.
        queue.MarkFinished();
        std::size_t queued = 0;
        for (std::size_t size : BatchSizes(queue))
            queued += size;
        EXPECT_EQ(queued, std::size_t(c.count));
    }
}

// Each side, blocked, goes on once the other side makes what it waits for
// happen: the producer at the limit when a batch is taken, the consumer
// when the producer finishes. The producer's call before waiting comes
// once, and only when it waits.
TEST(PreparedFileQueue, ABlockedSideGoesOnWhenTheOtherActs)
{
    for (bool producerBlocked : {true, false}) {
        PreparedFileQueue queue;
        if (producerBlocked)
            PushSizes(queue, queue.GetMaxEntries(), 1);
        bool pushed = false;
        std::size_t got = 0;
        std::atomic<int> beforeWaiting = 0;
        // Handed to Push in both runs, by the blocked producer in one and by the test thread in
        // the other, so the count shows 1 for a push that waits and 0 for one that finds room.
        const auto countWait = [&] { ++beforeWaiting; };
        Worker blocked([&] {
            if (producerBlocked)
                pushed = queue.Push(Record(1), countWait);
            else
                got = queue.PopBatch().size();
        });
        ASSERT_TRUE(WaitUntil([&] { return producerBlocked ? queue.IsProducerWaiting() : queue.IsConsumerWaiting(); }));
        if (producerBlocked) {
            EXPECT_FALSE(queue.PopBatch().empty());
        } else {
            // One small record is too little for a batch, so the consumer goes on only with
            // MarkFinished and then gets that single record.
            ASSERT_TRUE(queue.Push(Record(1), countWait));
            queue.MarkFinished();
        }
        blocked.Wait();
        EXPECT_EQ(pushed, producerBlocked);
        EXPECT_EQ(got, producerBlocked ? 0u : 1u);
        EXPECT_EQ(beforeWaiting, producerBlocked ? 1 : 0);
    }
}

// The records of an earlier batch, still being let go while the consumer
// holds the next, keep their share files open: they take the producer's
// room until they are gone.
TEST(PreparedFileQueue, RecordsBeingLetGoTakeTheProducersRoomUntilTheyAreGone)
{
    PreparedFileQueue queue;
    // Leaves ten places free, which the ten records being let go then use up. The queue is full
    // for the producer although ten fewer records than the limit are queued.
    PushSizes(queue, queue.GetMaxEntries() - 10, 1);
    queue.StartLettingGo(10);
    std::atomic<bool> pushed = false;
    Worker producer([&] { pushed = queue.Push(Record(1)); });
    ASSERT_TRUE(WaitUntil([&] { return queue.IsProducerWaiting(); }));
    EXPECT_FALSE(pushed);
    // Nothing is popped in this test, so the room for the waiting record comes from this call
    // alone.
    queue.EndLettingGo(10);
    producer.Wait();
    EXPECT_TRUE(pushed);
}

TEST(PreparedFileQueue, FewerRecordsAreQueuedThanTheirShareFilesWouldNeedBeyondTheDescriptorLimit)
{
    // In a child, since a lowered hard limit cannot be raised again: 256
    // descriptors kept for the process, a batch of 500 and the files being
    // encoded leave room for 99 queued records of twelve shares.
    const auto queueUnderLowLimit = [] {
        const rlim_t descriptors = 256 + 12 * (500 + SharePool::BatchLimitFor(SharePool::MachineWorkers()) + 99);
        const rlimit limit{descriptors, descriptors};
        setrlimit(RLIMIT_NOFILE, &limit);
        // Made after the limit is lowered, so that the queue works out its maximum from the new
        // one.
        PreparedFileQueue queue;
        // The child passes its result on as the exit code, which the parent compares with 0.
        std::exit(queue.GetMaxEntries() == 99 ? 0 : 1);
    };
    EXPECT_EXIT(queueUnderLowLimit(), testing::ExitedWithCode(0), "");
}

TEST(PreparedFileQueue, StoppedConsumerGetsNothing)
{
    PreparedFileQueue queue;
    PushSizes(queue, 3, 10);
    // Starts at 1, so the 0 expected below must come from PopBatch. The three queued records are
    // not handed out on a stop, unlike after MarkFinished.
    std::size_t got = 1;
    Worker consumer([&] { got = queue.PopBatch().size(); });
    ASSERT_TRUE(WaitUntil([&] { return queue.IsConsumerWaiting(); }));
    consumer.RequestStop();
    EXPECT_EQ(got, 0u);
}

class PreparedFileShares : public testing::Test {
protected:
    // A share file made as the encoders make them, holding text.
    HANDLE MakeShare(const std::string& below, const std::string& text)
    {
        const std::wstring path = L"C:\\" + std::wstring(below.begin(), below.end());
        // Delete on close ties the file to its handle: once the last handle is closed the file is
        // gone, which lets the tests detect a closed share by looking for its path.
        HANDLE share = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(share, text.data(), DWORD(text.size()), &written, nullptr));
        return share;
    }
    // Writing left the file pointer at the end, so without the move back the read would return
    // nothing. At most 64 bytes are returned.
    static std::string ReadFromStart(HANDLE share)
    {
        char buffer[64];
        DWORD read = 0;
        SetFilePointerEx(share, 0, nullptr, FILE_BEGIN);
        EXPECT_TRUE(ReadFile(share, buffer, sizeof buffer, &read, nullptr));
        return std::string(buffer, read);
    }

    TestRoot root;
};

TEST_F(PreparedFileShares, TheQueuedRecordKeepsItsSharesUntilTheConsumerDropsIt)
{
    root.WriteFile("base", "");
    auto handles = NoHandles();
    // The first and the last of the twelve slots are used and the rest stay invalid, so a shift or
    // a loss at either end would show.
    handles[0] = MakeShare("base.0", "share zero");
    handles[11] = MakeShare("base.11", "share eleven");
    auto signature = std::make_unique<wxMemoryStream>();
    SignatureHeader header;
    header.blockSize = 65536;
    const PatchInfo patch(0, 1, 2, 3, 3, "hash", 3, 0x20);
    auto record = std::make_unique<PreparedFile>(1, "C:\\a.doc", "C:\\base", handles, "hash",
                                                 std::array<wxString, 12>{}, patch, 7, std::move(signature), &header,
                                                 wxString());

    PreparedFileQueue queue;
    ASSERT_TRUE(queue.Push(std::move(record)));
    queue.MarkFinished();
    auto batch = queue.PopBatch();
    ASSERT_EQ(batch.size(), 1u);
    const PreparedFile& queued = *batch[0];
    ASSERT_NE(queued.GetSignatureStream(), nullptr);
    EXPECT_EQ(queued.GetSignatureHeader()->blockSize, 65536u);
    EXPECT_EQ(queued.GetShareHandles()[1], INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadFromStart(queued.GetShareHandles()[0]), "share zero");
    EXPECT_EQ(ReadFromStart(queued.GetShareHandles()[11]), "share eleven");

    // Destroys the record, after which the reference to it is no longer valid. The share file goes
    // with its handle, but the base file was not opened with delete on close, so its absence shows
    // that the record removes it too.
    batch.clear();
    EXPECT_EQ(GetFileAttributesW(L"C:\\base.0"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(L"C:\\base"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(PreparedFileShares, ARecordRefusedAtAStopGoesWithItsShares)
{
    PreparedFileQueue queue;
    for (std::int64_t i = 0; i < queue.GetMaxEntries(); ++i)
        ASSERT_TRUE(queue.Push(Record(1)));
    root.WriteFile("base", "");
    auto handles = NoHandles();
    handles[3] = MakeShare("base.3", "three");
    bool pushed = true;
    // The record is moved into Push, so after a refusal nobody else holds it and its files must be
    // gone by then. The stop follows without waiting for the producer to block, so it may arrive
    // before or during the wait.
    Worker producer([&] { pushed = queue.Push(Record(1, "C:\\b.txt", handles, "C:\\base")); });
    producer.RequestStop();
    EXPECT_FALSE(pushed);
    EXPECT_EQ(GetFileAttributesW(L"C:\\base.3"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(L"C:\\base"), INVALID_FILE_ATTRIBUTES);
}

} // namespace
