/*
 * Runs the line reader over streams that keep their text in memory and give it out in pieces of a
 * chosen size. A stream finishes with end of input or with a read error and counts the bytes taken
 * from it, so the tests can tell a finished text from a failed one and see how much was read.
 * ReadAll collects lines until the reader returns null; Failed() and LineTooLong() then tell why
 * the reading stopped.
 */
#include "stores/manifest/line_reader.h"

#include <gtest/gtest.h>
#include <wx/stream.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Delivers its text in pieces of at most `piece` bytes per read, then ends
// or fails.
class PieceStream : public wxInputStream {
public:
    PieceStream(std::string text, size_t piece, bool failAtEnd = false)
        : text(std::move(text)), piece(piece), failAtEnd(failAtEnd) {}

    size_t Consumed() const { return position; }

protected:
    size_t OnSysRead(void* buffer, size_t size) override
    {
        const size_t count = std::min({size, piece, text.size() - position});
        std::memcpy(buffer, text.data() + position, count);
        position += count;
        // The end or the error is set only by a read that delivers nothing, so the last bytes
        // still arrive without one.
        if (count == 0)
            m_lasterror = failAtEnd ? wxSTREAM_READ_ERROR : wxSTREAM_EOF;
        return count;
    }

private:
    std::string text;
    size_t piece;
    bool failAtEnd;
    size_t position = 0;
};

constexpr size_t kLimit = 300000;

// Each line with the length the reader gave, so NULs inside lines show.
std::vector<std::string> ReadAll(LineReader& reader)
{
    std::vector<std::string> lines;
    size_t length = 0;
    while (const char* line = reader.ReadLine(length))
        lines.emplace_back(line, length);
    return lines;
}

struct LineCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

class LineReaderLines : public testing::TestWithParam<LineCase> {};

TEST_P(LineReaderLines, SplitsAtLineFeedsWhateverThePieces)
{
    // Pieces of 1 byte part each carriage return from its line feed; pieces of 1 MiB hold the
    // whole text, the longest being 300002 bytes.
    for (size_t piece : {size_t(1), size_t(7), size_t(1) << 20}) {
        PieceStream stream(GetParam().text, piece);
        LineReader reader(stream, kLimit);
        EXPECT_EQ(ReadAll(reader), GetParam().lines) << "pieces of " << piece;
        EXPECT_FALSE(reader.Failed());
    }
}

const std::string longLine(200000, 'x');

// A line feed takes one carriage return with it, so "b\r\r\n" gives "b\r". The line ending does
// not count towards the limit: 300000 characters and "\r\n" still pass.
INSTANTIATE_TEST_SUITE_P(
    Manifest, LineReaderLines,
    testing::Values(LineCase{"empty", "", {}}, LineCase{"emptyLines", "\n\n", {"", ""}},
                    LineCase{"carriageReturnBeforeLineFeedDropped", "a\r\nb\r\r\n\r\n", {"a", "b\r", ""}},
                    LineCase{"carriageReturnElsewhereKept", "a\rb\n", {"a\rb"}},
                    LineCase{"lastLineWithoutLineFeed", "a\nlast\r", {"a", "last\r"}},
                    LineCase{"lineLongerThanTheBuffer", "a\n" + longLine + "\nb", {"a", longLine, "b"}},
                    LineCase{"nulsInsideLines", std::string("\0a\nb\0\n", 6), {std::string("\0a", 2), std::string("b\0", 2)}},
                    LineCase{"lineOfTheLimit", std::string(kLimit, 'x') + "\r\n", {std::string(kLimit, 'x')}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(LineReader, AReadErrorIsNoEndOfInput)
{
    PieceStream stream("FILES\n\n", 3, true);
    LineReader reader(stream, kLimit);
    EXPECT_EQ(ReadAll(reader), (std::vector<std::string>{"FILES", ""}));
    EXPECT_TRUE(reader.Failed());
}

TEST(LineReader, LinesMayBeModifiedInPlace)
{
    PieceStream stream("a:b\nc\n", 100);
    LineReader reader(stream, kLimit);
    size_t length = 0;
    char* line = reader.ReadLine(length);
    ASSERT_TRUE(line);
    // Cutting the line at its colon must not disturb the text behind it: the next call still finds
    // "c".
    line[1] = '\0';
    EXPECT_STREQ(line, "a");
    EXPECT_STREQ(reader.ReadLine(length), "c");
}

TEST(LineReader, ALineOverTheLimitEndsTheReadingWithBoundedMemory)
{
    for (const std::string& tail : {std::string(kLimit + 1, 'x') + "\nb\n", std::string(kLimit + 1, 'x'),
                                    std::string(16 << 20, 'x')}) {
        for (size_t piece : {size_t(7000), size_t(1) << 22}) {
            PieceStream stream("a\n" + tail, piece);
            LineReader reader(stream, kLimit);
            EXPECT_EQ(ReadAll(reader), std::vector<std::string>{"a"});
            EXPECT_TRUE(reader.LineTooLong());
            EXPECT_FALSE(reader.Failed());
            // Only the 16 MiB tail is longer than these 1200000 bytes. Pieces of 4 MiB put no
            // useful bound on a read, so the reader itself has to ask for little and stop early.
            EXPECT_LT(stream.Consumed(), 4 * kLimit);
        }
    }
}

} // namespace
