// Result codes to texts, against the test branding module whose texts name
// their own ids (make_branding_fixture.cpp): "t<id>[<insert>]".
#include "client/text/status_texts.h"
#include "tests/runtime/machine_fixture.h"

namespace {

using StatusTextsTest = MachineTest;

// The cast to unsigned prints a negative code as its 32-bit pattern, always with eight digits.
std::string Hex(std::int32_t code)
{
    return wxString::Format("0x%08x", static_cast<std::uint32_t>(code)).ToStdString();
}

TEST_F(StatusTextsTest, EachCodeHasItsTwoTextsAndOthersFallBack)
{
    // Patterns from 0x80000000 up do not fit a signed 32-bit integer, and the braces of the table
    // do not allow such a narrowing. The explicit cast does.
    constexpr auto code = [](std::uint32_t pattern) { return static_cast<std::int32_t>(pattern); };
    const struct {
        std::int32_t code;
        unsigned description; // 0: none
    } cases[] = {
        {0, 1382},
        {17, 1416},
        {18, 1737},
        {19, 1780},
        {20, 0},
        {-1, 1418},
        {-2, 1420},
        {-3, 1550},
        {-9, 1538},
        {-16, 1524},
        {-17, 1554},
        {-18, 1552},
        {-19, 1522},
        {-32, 1496},
        {-33, 1756},
        {-34, 1782},
        {-35, 1786},
        {-36, 1845},
        {-37, 0},
        {-251, 0},
        {-252, 1494},
        {-255, 1488},
        {-256, 0},
        {code(0x80000000), 1422},
        {code(0x80000005), 1432},
        {code(0x80000006), 1754},
        {code(0x80000007), 0},
        {code(0x8000000E), 0},
        {code(0x8000000F), 1434},
        {code(0x80000017), 1450},
        {code(0x80000018), 1761},
        {code(0x80000019), 1853},
        {code(0x8000001A), 1855},
        {code(0x8000001B), 0},
        {code(0xF0000000), 0},
        {code(0xF0000001), 1452},
        {code(0xF0000008), 1466},
        {code(0xF0000009), 0},
        {code(0xFFF00001), 1468},
        {code(0xFFF00003), 1472},
        {code(0xFFF00004), 1892},
        {code(0xFFF00007), 1898},
        {code(0xFFF00008), 1862},
        {code(0xFFF00009), 1880},
        {code(0xFFF0000A), 0},
        {code(0xFF000000), 0},
        {code(0xFF000001), 1478},
        {code(0xFF000005), 1486},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.code));
        if (c.description == 0) {
            // An unknown code is shown as its number, with one general description for all.
            // Several rows lie just outside a known range, such as -37 after -36.
            EXPECT_EQ(GetStatusText(c.code), Hex(c.code));
            EXPECT_EQ(GetStatusDescription(c.code), "t1557");
        } else {
            // The short text has the id right after its description's. Code 0 with 1382 gives
            // "t1383[t1556]" and "t1382[t1002]".
            EXPECT_EQ(GetStatusText(c.code), wxString::Format("t%u[t1556]", c.description + 1));
            EXPECT_EQ(GetStatusDescription(c.code), wxString::Format("t%u[t1002]", c.description));
        }
    }
    // The loop takes its expected text from Hex, so this literal pins the format independently:
    // 2^32 - 37 is 0xffffffdb.
    EXPECT_EQ(GetStatusText(-37), "0xffffffdb");
}

} // namespace
