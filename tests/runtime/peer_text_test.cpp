// Numbers and lines a peer sent: only a whole number of its range is taken,
// and a line is taken only once it ends within its cap.
#include "runtime/text/peer_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The table tries both ends of the range 0 to 11 and the spellings a lenient parser would let
// through: signs, blanks, trailing characters, a hex prefix, and a number too large for 64 bits.
TEST(PeerTextTest, OnlyAWholeNumberOfItsRangeIsTaken)
{
    const struct {
        const char* text;
        bool taken;
        std::int64_t value;
    } cases[] = {
        {"0", true, 0},          {"11", true, 11},  {"12", false, 0}, {"-1", false, 0}, {"+1", false, 0},
        {" 1", false, 0},        {"1 ", false, 0},  {"1x", false, 0}, {"", false, 0},   {"0x1", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        // A refused text must leave the output untouched, so 7 has to be there again after a
        // refusal.
        std::int64_t value = 7;
        EXPECT_EQ(ParseWholeNumber(test.text, value, std::int64_t(0), std::int64_t(11)), test.taken);
        EXPECT_EQ(value, test.taken ? test.value : 7);
    }
    std::uint32_t unsignedValue = 0;
    // Without bounds the range is that of the output's type: 4294967295 is the largest 32-bit
    // value and the next number is refused.
    EXPECT_FALSE(ParseWholeNumber("-0", unsignedValue));
    EXPECT_TRUE(ParseWholeNumber("4294967295", unsignedValue));
    EXPECT_FALSE(ParseWholeNumber("4294967296", unsignedValue));
    std::int32_t signedValue = 0;
    EXPECT_TRUE(ParseWholeNumber("-2147483648", signedValue));
    EXPECT_EQ(signedValue, INT32_MIN);
}

TEST(PeerTextTest, ALineIsTakenOnlyWhenItEndsWithinItsCap)
{
    std::string buffer = "ack\nack";
    std::string line;
    EXPECT_EQ(TakeLine(buffer, 4, line), LineState::Taken);
    EXPECT_EQ(line, "ack");
    EXPECT_EQ(buffer, "ack");
    // The three bytes left have no newline yet but are under the cap, so they stay in the buffer
    // until "s\n" completes them.
    EXPECT_EQ(TakeLine(buffer, 4, line), LineState::Incomplete);
    buffer += "s\n";
    EXPECT_EQ(TakeLine(buffer, 4, line), LineState::Taken);
    EXPECT_EQ(line, "acks");

    // The cap counts the bytes before the newline: five are too many with or without it, while
    // four may still be ended.
    buffer = "12345\n";
    EXPECT_EQ(TakeLine(buffer, 4, line), LineState::TooLong);
    buffer = "12345";
    EXPECT_EQ(TakeLine(buffer, 4, line), LineState::TooLong);
    buffer = "1234";
    EXPECT_EQ(TakeLine(buffer, 4, line), LineState::Incomplete);
}

} // namespace
