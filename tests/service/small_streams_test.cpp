/*
 * Checks the small in-memory, limiting and null streams at their edges: positions past the end,
 * reads at the end, and limits shorter than the source. Each test builds its streams on the spot
 * and needs no files. The memory stream has one position for reading and writing, so the tests
 * seek before they read back what they wrote.
 */
#include "service/streams/limited_input_stream.h"
#include "service/streams/memory_stream.h"
#include "runtime/streams/null_stream.h"
#include "tests/service/stream_helpers.h"

#include <gtest/gtest.h>

namespace {

// Copies the data through the buffer, which leaves the stream's position alone.
std::vector<unsigned char> Contents(const wxMemoryStream& stream)
{
    const ByteBuffer buffer = stream.GetBuffer();
    const auto* data = static_cast<const unsigned char*>(buffer.GetData());
    return std::vector<unsigned char>(data, data + buffer.GetDataLen());
}

TEST(MemoryStream, WritingPastTheEndZeroFillsTheGap)
{
    wxMemoryStream stream;
    ASSERT_EQ(stream.SeekO(100), 100);
    EXPECT_EQ(stream.Write("0123456789", 10).LastWrite(), 10u);
    const std::vector<unsigned char> bytes = Contents(stream);
    ASSERT_EQ(bytes.size(), 110u);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 100), std::vector<unsigned char>(100, 0));
    EXPECT_EQ(std::string(bytes.begin() + 100, bytes.end()), "0123456789");
    EXPECT_EQ(stream.GetLength(), 110);
}

TEST(MemoryStream, ReadsAndWritesShareOnePosition)
{
    wxMemoryStream stream;
    stream.Write("abcdef", 6);
    EXPECT_EQ(stream.TellI(), 6);
    // The write left the shared position at the end, so there is nothing to read until the seek
    // below.
    char byte;
    EXPECT_EQ(stream.Read(&byte, 1).LastRead(), 0u);
    EXPECT_EQ(static_cast<wxInputStream&>(stream).GetLastError(), wxSTREAM_EOF);

    stream.SeekI(2);
    char two[2];
    EXPECT_EQ(stream.Read(two, 2).LastRead(), 2u);
    EXPECT_EQ(std::string(two, 2), "cd");
    // Reading "cd" moved the position to 4, so the write replaces the 'e' and keeps the 'f'.
    stream.Write("X", 1);
    const std::vector<unsigned char> bytes = Contents(stream);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdXf");
}

TEST(MemoryStream, SeeksByOrigin)
{
    // Each case starts at position 4 of 6 bytes. A target before the start is refused, as with 4 -
    // 5 = -1, while one past the end is allowed, as with 6 + 10 = 16.
    const struct {
        wxFileOffset offset;
        wxSeekMode mode;
        wxFileOffset expected;
    } cases[] = {
        {3, wxFromStart, 3},   {-1, wxFromStart, wxInvalidOffset}, {2, wxFromCurrent, 6},
        {-5, wxFromCurrent, wxInvalidOffset}, {-2, wxFromEnd, 4}, {10, wxFromEnd, 16},
    };
    for (const auto& testCase : cases) {
        wxMemoryStream stream;
        stream.Write("abcdef", 6);
        stream.SeekO(4);
        EXPECT_EQ(stream.SeekO(testCase.offset, testCase.mode), testCase.expected)
            << testCase.offset << " " << int(testCase.mode);
    }
}

TEST(MemoryStream, CutEndsTheDataAtThePosition)
{
    wxMemoryStream stream;
    stream.Write("abcdef", 6);
    stream.SeekO(2);
    EXPECT_TRUE(stream.Cut());
    EXPECT_EQ(stream.GetLength(), 2);
    // Past the end, Cut lengthens the data instead. The new bytes are zeros, not the 'c' and 'd'
    // cut off before.
    stream.SeekO(4);
    EXPECT_TRUE(stream.Cut());
    EXPECT_EQ(Contents(stream), (std::vector<unsigned char>{'a', 'b', 0, 0}));
}

TEST(MemoryStream, StreamsOverOneBufferSeeEachOthersWrites)
{
    wxMemoryStream writer;
    writer.Write("shared", 6);
    wxMemoryStream reader(writer.GetBuffer());
    std::vector<unsigned char> read = ReadAll(reader);
    EXPECT_EQ(std::string(read.begin(), read.end()), "shared");
    writer.Write("!", 1);
    // Seeks to the offset where the new byte went, so the second read yields that byte alone.
    reader.SeekI(6);
    read = ReadAll(reader);
    EXPECT_EQ(std::string(read.begin(), read.end()), "!");
}

TEST(LimitedInputStream, DeliversAtMostTheLimit)
{
    ChunkedInputStream source(RandomBytes(10, 1), 4096);
    wxLimitedInputStream stream(source, 5);
    unsigned char buffer[10];
    EXPECT_EQ(stream.Read(buffer, 10).LastRead(), 5u);
    EXPECT_EQ(stream.Read(buffer, 10).LastRead(), 0u);
    // The source has no position of its own to report, so the 5 is the limited stream's own count.
    EXPECT_EQ(stream.TellI(), 5);
}

TEST(LimitedInputStream, SeeksInsideTheWindowOnly)
{
    wxMemoryStream source;
    source.Write("0123456789", 10);
    source.SeekI(0);
    wxLimitedInputStream stream(source, 5);
    EXPECT_EQ(stream.SeekI(6), wxInvalidOffset);
    // The end is that of the window, not of the source: 5 - 1 is 4, where the ten source bytes
    // would give 9.
    EXPECT_EQ(stream.SeekI(-1, wxFromEnd), 4);
    char byte;
    EXPECT_EQ(stream.Read(&byte, 1).LastRead(), 1u);
    EXPECT_EQ(byte, '4');
    EXPECT_EQ(stream.Read(&byte, 1).LastRead(), 0u);
}

TEST(LimitedInputStream, SetLimitRewindsASeekableSource)
{
    wxMemoryStream source;
    source.Write("0123456789", 10);
    wxLimitedInputStream stream(source, 0);
    // The source stands at its end after the write; without the rewind the read would find
    // nothing.
    stream.SetLimit(3);
    const std::vector<unsigned char> read = ReadAll(stream);
    EXPECT_EQ(std::string(read.begin(), read.end()), "012");
}

TEST(NullStream, SwallowsAndProducesWithoutEnd)
{
    wxNullStream stream;
    const std::vector<unsigned char> data = RandomBytes(1 << 20, 2);
    EXPECT_EQ(stream.Write(data.data(), data.size()).LastWrite(), data.size());
    // Filled with 0xFF so that the zeros found later must have come from the reads.
    std::vector<unsigned char> buffer(1 << 20, 0xFF);
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(stream.Read(buffer.data(), buffer.size()).LastRead(), buffer.size());
    EXPECT_EQ(buffer, std::vector<unsigned char>(1 << 20, 0));
    EXPECT_FALSE(stream.Eof());
}

} // namespace
