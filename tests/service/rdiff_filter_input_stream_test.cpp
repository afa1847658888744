#include "service/signatures/rdiff_filter_input_stream.h"
#include "service/streams/memory_stream.h"
#include "tests/service/stream_helpers.h"

#include <gtest/gtest.h>

namespace {

std::vector<unsigned char> Sha0(const unsigned char* data, std::size_t size)
{
    Sha0Context context;
    Sha0Init(context);
    Sha0Update(context, data, size);
    unsigned char digest[kSha0DigestLength];
    Sha0Final(digest, context);
    return std::vector<unsigned char>(digest, digest + sizeof digest);
}

// The digests of every block of `size` bytes, the last one possibly shorter.
std::vector<unsigned char> BlockDigests(const std::vector<unsigned char>& data, std::size_t blockSize)
{
    std::vector<unsigned char> digests;
    for (std::size_t at = 0; at < data.size(); at += blockSize) {
        const std::vector<unsigned char> digest = Sha0(data.data() + at, std::min(blockSize, data.size() - at));
        digests.insert(digests.end(), digest.begin(), digest.end());
    }
    return digests;
}

TEST(RDiffFilterInputStream, DigestsACompleteBlockAtOnce)
{
    const std::vector<unsigned char> data = RandomBytes(65, 1);
    ChunkedInputStream source(data, 4096);
    CollectingOutputStream sink;
    wxRDiffFilterInputStream stream(source, sink, 64);
    unsigned char buffer[65];
    EXPECT_EQ(stream.Read(buffer, 64).LastRead(), 64u);
    EXPECT_EQ(sink.bytes, Sha0(data.data(), 64)) << "a read of exactly one block";
    EXPECT_EQ(stream.Read(buffer, 1).LastRead(), 1u);
    EXPECT_EQ(sink.bytes.size(), 20u) << "one byte pending";
    EXPECT_TRUE(stream.Finish());
    EXPECT_EQ(sink.bytes, BlockDigests(data, 64));
    EXPECT_TRUE(stream.Finish()) << "nothing pending";
    EXPECT_EQ(sink.bytes.size(), 40u);
}

TEST(RDiffFilterInputStream, PassesBytesThroughAndDigestsEveryBlock)
{
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 100000u}) {
        const std::vector<unsigned char> data = RandomBytes(size, static_cast<std::uint32_t>(size));
        ChunkedInputStream source(data, 1000);
        CollectingOutputStream sink;
        {
            wxRDiffFilterInputStream stream(source, sink, 4096);
            EXPECT_EQ(ReadAll(stream, 3000), data) << size;
        } // the destructor digests the last partial block
        EXPECT_EQ(sink.bytes, BlockDigests(data, 4096)) << size;
    }
}

// Large blocks are hashed on a thread in batches: the digests must be those
// of hashing in place, in order, whatever the sizes of reads, source pieces
// and blocks; each in the sink when the read completing its block returns,
// or, when the reader does not wait for them, never ahead of the reads and
// all of them by Finish.
TEST(RDiffFilterInputStream, LargeBlocksGiveTheDigestsOfHashingInPlace)
{
    struct Case {
        std::uint32_t blockSize;
        std::size_t size;
        std::size_t sourcePiece;
        std::size_t readPiece;
    };
    constexpr std::uint32_t kMiB = 1 << 20;
    const Case cases[] = {
        {kMiB, 5 * kMiB + 12345, 100003, 262144},   // smallest threaded block
        {kMiB + 3, 4 * kMiB + 7, 65537, 300001},    // reads across batches and blocks
        {4 * kMiB, 9 * kMiB + 1, 262144, 262144},   // the encoders' pattern
        {4 * kMiB, 8 * kMiB, 1 << 20, 1 << 20},     // ends on a block boundary
        {4 * kMiB, 1000, 4096, 4096},               // shorter than a batch
    };
    using Timing = wxRDiffFilterInputStream::DigestTiming;
    for (const Case& test : cases) {
        for (const Timing timing : {Timing::AtBlockEnd, Timing::ByFinish}) {
            const std::vector<unsigned char> data = RandomBytes(test.size, test.blockSize ^ std::uint32_t(test.size));
            ChunkedInputStream source(data, test.sourcePiece);
            CollectingOutputStream sink;
            std::vector<unsigned char> passed;
            {
                wxRDiffFilterInputStream stream(source, sink, test.blockSize, timing);
                std::vector<unsigned char> buffer(test.readPiece);
                for (;;) {
                    const std::size_t read = stream.Read(buffer.data(), buffer.size()).LastRead();
                    if (read == 0)
                        break;
                    passed.insert(passed.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read));
                    const std::size_t completed = passed.size() / test.blockSize * kSha0DigestLength;
                    if (timing == Timing::AtBlockEnd)
                        ASSERT_EQ(sink.bytes.size(), completed) << test.size << " after " << passed.size();
                    else
                        ASSERT_LE(sink.bytes.size(), completed) << test.size << " after " << passed.size();
                }
                EXPECT_TRUE(stream.Finish()) << test.size;
            }
            EXPECT_EQ(passed, data) << test.size;
            EXPECT_EQ(sink.bytes, BlockDigests(data, test.blockSize)) << test.size;
        }
    }
}

TEST(RDiffFilterInputStream, DigestSinkThatRefusesIsAReadError)
{
    ChunkedInputStream source(RandomBytes(100, 2), 4096);
    CollectingOutputStream sink(10);
    wxRDiffFilterInputStream stream(source, sink, 50);
    unsigned char buffer[100];
    stream.Read(buffer, 100);
    EXPECT_EQ(stream.GetLastError(), wxSTREAM_READ_ERROR);
}

} // namespace
