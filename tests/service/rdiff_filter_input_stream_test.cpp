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
