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

protected:
    size_t OnSysRead(void* buffer, size_t size) override
    {
        const size_t count = std::min({size, piece, text.size() - position});
        std::memcpy(buffer, text.data() + position, count);
        position += count;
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

std::vector<std::string> ReadAll(LineReader& reader)
{
    std::vector<std::string> lines;
    while (const char* line = reader.ReadLine())
        lines.emplace_back(line);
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
    for (size_t piece : {size_t(1), size_t(7), size_t(1) << 20}) {
        PieceStream stream(GetParam().text, piece);
        LineReader reader(stream);
        EXPECT_EQ(ReadAll(reader), GetParam().lines) << "pieces of " << piece;
        EXPECT_FALSE(reader.Failed());
    }
}

const std::string longLine(200000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Manifest, LineReaderLines,
    testing::Values(LineCase{"empty", "", {}}, LineCase{"emptyLines", "\n\n", {"", ""}},
                    LineCase{"carriageReturnBeforeLineFeedDropped", "a\r\nb\r\r\n\r\n", {"a", "b\r", ""}},
                    LineCase{"carriageReturnElsewhereKept", "a\rb\n", {"a\rb"}},
                    LineCase{"lastLineWithoutLineFeed", "a\nlast\r", {"a", "last\r"}},
                    LineCase{"lineLongerThanTheBuffer", "a\n" + longLine + "\nb", {"a", longLine, "b"}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(LineReader, AReadErrorIsNoEndOfInput)
{
    PieceStream stream("FILES\n\n", 3, true);
    LineReader reader(stream);
    EXPECT_EQ(ReadAll(reader), (std::vector<std::string>{"FILES", ""}));
    EXPECT_TRUE(reader.Failed());
}

TEST(LineReader, LinesMayBeModifiedInPlace)
{
    PieceStream stream("a:b\nc\n", 100);
    LineReader reader(stream);
    char* line = reader.ReadLine();
    ASSERT_TRUE(line);
    line[1] = '\0';
    EXPECT_STREQ(line, "a");
    EXPECT_STREQ(reader.ReadLine(), "c");
}

} // namespace
