/*
 * Decodes UTF-16 bytes, low byte first, into wide text and checks both forms of DecodeUtf16 on the
 * same rows, then a round trip through AppendUtf16. The bytes 3D D8 00 DE are the units D83D and
 * DE00, which join into U+1F600; half a pair alone becomes U+FFFD.
 */
#include "platform/resources/utf16_text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16Text, DecodesUpToTheTerminatorIntoAFreshOrAReusedString)
{
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::wstring text;
    } cases[] = {
        {"plain", {'a', 0, 'b', 0}, L"ab"},
        {"stops at a null unit", {'a', 0, 0, 0, 'b', 0}, L"a"},
        {"odd last byte ignored", {'a', 0, 'b'}, L"a"},
        {"surrogate pair", {0x3D, 0xD8, 0x00, 0xDE, 'x', 0}, L"\U0001F600x"},
        {"lone high surrogate", {0x3D, 0xD8, 'x', 0}, L"\uFFFDx"},
        {"lone low surrogate at the end", {'x', 0, 0x00, 0xDE}, L"x\uFFFD"},
        {"empty", {}, L""},
    };
    // One string serves all rows, so anything left over from the row before, or from this longer
    // text, would show.
    std::wstring reused = L"a longer text left from before";
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeUtf16(c.bytes.data(), c.bytes.size()), c.text) << c.what;
        DecodeUtf16(c.bytes.data(), c.bytes.size(), reused);
        EXPECT_EQ(reused, c.text) << c.what;
    }
    std::vector<std::uint8_t> encoded;
    AppendUtf16(encoded, L"d\u00e9j\u00e0 \U0001F600");
    EXPECT_EQ(DecodeUtf16(encoded.data(), encoded.size()), L"d\u00e9j\u00e0 \U0001F600");
}

} // namespace
