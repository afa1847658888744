/*
 * Pins the exact results of the runtime's text helpers, which encode, decode, split, hash and
 * format strings. Most tests walk a local table of inputs and expected results and print the input
 * when a row fails. Small converters at the top carry data between the library's buffer and array
 * types and standard ones, so that results compare directly. The tests share no state and can run
 * in any order.
 */
#include "runtime/text/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

ByteBuffer BufferOf(const std::string& bytes)
{
    ByteBuffer buffer;
    buffer.AppendData(bytes.data(), bytes.size());
    return buffer;
}

// Takes the length from the buffer and not from a terminator, so zero bytes inside decoded data
// survive the comparison.
std::string BytesOf(const ByteBuffer& buffer)
{
    return std::string(static_cast<const char*>(buffer.GetData()), buffer.GetDataLen());
}

std::vector<std::string> Pieces(const wxArrayString& pieces)
{
    std::vector<std::string> result;
    for (const wxString& piece : pieces)
        result.push_back(piece.ToStdString());
    return result;
}

TEST(Base64, EncodesWithPadding)
{
    // Three bytes become four characters, and a short last group is padded with =. The bytes FB FF
    // 00 split into the six-bit values 62, 63, 60 and 0, which gives +/8A and so covers the two
    // symbols of the alphabet. The explicit length 4 keeps the zero byte in the string.
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
        {"", ""},
        {std::string("\xFB\xFF\x00\x01", 4), "+/8AAQ=="},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(EncodeBase64(BufferOf(entry.bytes)), entry.text) << entry.text;
    // The text is encoded as UTF-8: its two characters take 2 + 3 = 5 bytes, hence eight
    // characters with one = at the end.
    EXPECT_EQ(EncodeBase64Text(wxString::FromUTF8("\xC3\xA9\xE2\x82\xAC")), "w6nigqw=");
}

TEST(Base64, DecodesGroupsAsTheyStand)
{
    // Padding shortens the result, so YQ== gives one byte while a bare YQ gives three. In Y*Jj the
    // values are 24, 0, 9 and 35, which pack into 60 02 63. That literal is split because \x02
    // would otherwise take the c as another hex digit.
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"YWJj", "abc"},
        {"YWI=", "ab"},
        {"YQ==", "a"},
        {"YQ", std::string("a\0\0", 3)},      // a short last group is filled with zero bits
        {"Y*Jj", std::string("`\x02" "c", 3)}, // a stray character counts as zero bits
        {"+/8AAQ==", std::string("\xFB\xFF\x00\x01", 4)},
        {"", ""},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(BytesOf(DecodeBase64(entry.text)), entry.bytes) << entry.text;
}

TEST(Hex, EncodesLowerCase)
{
    const unsigned char bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(EncodeHex(sizeof bytes, bytes), "0aff");
    EXPECT_EQ(EncodeHex(0, bytes), "");

    // Two bytes fill four cells. The # in the fifth must survive, which shows that no terminator
    // is written; a caller who needs one has to add it.
    wchar_t output[5] = {L'x', L'x', L'x', L'x', L'#'};
    EncodeHexDigits(sizeof bytes, bytes, output);
    EXPECT_EQ(std::wstring(output, 5), L"0aff#");
}

TEST(Hex, DecodesDigestsUntilTheFirstBadCharacter)
{
    // A digest is 40 digits for 20 bytes, in either case. The bad rows put a g in the last and in
    // the first place and cut the text short.
    const struct {
        const wchar_t* text;
        bool decodes;
    } cases[] = {
        {L"a9993e364706816aba3e25717850c26c9cd0d89d", true},
        {L"A9993E364706816ABA3E25717850C26C9CD0D89D", true},
        {L"a9993e364706816aba3e25717850c26c9cd0d89g", false},
        {L"g9993e364706816aba3e25717850c26c9cd0d89d", false},
        {L"a9993e36", false},
    };
    const std::uint8_t expected[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                       0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    for (const auto& entry : cases) {
        std::uint8_t digest[20] = {};
        EXPECT_EQ(DecodeHexDigest(entry.text, digest), entry.decodes) << wxString(entry.text);
        // The bytes are compared only after success; this test promises nothing about the array
        // when decoding fails.
        if (entry.decodes) {
            EXPECT_EQ(std::memcmp(digest, expected, sizeof expected), 0) << wxString(entry.text);
        }
    }
}

TEST(Hex, DecodesFourBytes)
{
    std::uint8_t bytes[4] = {};
    ASSERT_TRUE(DecodeHex4Bytes("0aFf10c3", bytes));
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x10);
    EXPECT_EQ(bytes[3], 0xC3);
    // The input must be eight hex digits. The last entry has eight characters, but its minus sign,
    // which a general number parser would accept, must be refused.
    for (const char* bad : {"0aff10cx", "0aff10", "-1234567"})
        EXPECT_FALSE(DecodeHex4Bytes(bad, bytes)) << bad;
}

TEST(SplitString, KeepsInnerEmptyPiecesAndHonoursTheLimit)
{
    // A limit of 0 means no limit; otherwise it counts cuts, so a,b,c with 1 leaves b,c whole. An
    // empty piece at the very end is dropped: a lone comma yields just the empty piece before it,
    // and empty text yields none.
    const struct {
        const char* text;
        size_t maxSplits;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b,c", 0, {"a", "b", "c"}},
        {"a,b,c", 1, {"a", "b,c"}},
        {"a,b,c", 2, {"a", "b", "c"}},
        {"a,b,c", 5, {"a", "b", "c"}},
        {"a,,b", 0, {"a", "", "b"}},
        {",a", 0, {"", "a"}},
        {"a,", 0, {"a"}},
        {"a,b,", 2, {"a", "b"}},
        {"abc", 0, {"abc"}},
        {"", 0, {}},
        {",", 0, {""}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(Pieces(SplitString(entry.text, ',', entry.maxSplits)), entry.pieces) << entry.text << " " << entry.maxSplits;
}

TEST(SplitString, InPlaceCutsAtEverySeparatorAndKeepsTheLastPiece)
{
    // Unlike SplitString, this variant keeps an empty last piece, so a| gives two pieces and empty
    // text gives one.
    const struct {
        std::wstring text;
        std::vector<std::wstring> pieces;
    } cases[] = {
        {L"a|b||c", {L"a", L"b", L"", L"c"}},
        {L"a|", {L"a", L""}},
        {L"", {L""}},
    };
    for (const auto& entry : cases) {
        // A writable, terminated copy is needed because the text is cut where it stands, and the
        // pieces are pointers into this buffer, valid only as long as it lives. For a| the last
        // piece points at the terminator, still inside the three cells.
        std::vector<wchar_t> buffer(entry.text.begin(), entry.text.end());
        buffer.push_back(L'\0');
        std::vector<wchar_t*> pointers;
        SplitStringInPlace(buffer.data(), L'|', pointers);
        std::vector<std::wstring> pieces;
        for (wchar_t* pointer : pointers) {
            EXPECT_GE(pointer, buffer.data());
            EXPECT_LT(pointer, buffer.data() + buffer.size());
            pieces.emplace_back(pointer);
        }
        EXPECT_EQ(pieces, entry.pieces) << wxString(entry.text);
    }
}

TEST(Sha1Hex, DigestsBytesAndUtf8Text)
{
    EXPECT_EQ(ComputeSha1Hex(BufferOf("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(ComputeSha1Hex(BufferOf("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(ComputeSha1HexOfText("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The single character is hashed as its two UTF-8 bytes, not as one wide character.
    EXPECT_EQ(ComputeSha1HexOfText(wxString::FromUTF8("\xC3\xA9")),
              ComputeSha1Hex(BufferOf("\xC3\xA9")));
}

TEST(GuidText, FormatsWithAndWithoutBraces)
{
    // The last eight bytes print in array order, the first two as a group of their own, and all
    // letters are lower case.
    const GUID guid{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    EXPECT_EQ(FormatGuid(guid, false), "01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_EQ(FormatGuid(guid, true), "{01234567-89ab-cdef-0123-456789abcdef}");

    const wxString created = CreateGuidString();
    // 32 digits and 4 dashes make 36, so a created GUID comes without braces.
    EXPECT_EQ(created.length(), 36u);
    EXPECT_NE(created, CreateGuidString());
}

TEST(FormatMessageText, FormatsTemplatesAndFailsWithEmptyText)
{
    EXPECT_EQ(FormatMessageText(L"Update %1 is at %2.%n", {"2.0", "C:\\x.exe"}), "Update 2.0 is at C:\\x.exe.\r\n");
    // The template asks for a second insert that was not given. The whole call then yields empty
    // text, not a half-filled message, and a null template does the same.
    EXPECT_EQ(FormatMessageText(L"%1 %2", {"only"}), "");
    EXPECT_EQ(FormatMessageText(nullptr, {"a"}), "");
}

TEST(HashStringNoCase, IgnoresCaseAndHashesUtf16Units)
{
    EXPECT_EQ(HashStringNoCase("Hello World"), HashStringNoCase("hello world"));
    EXPECT_NE(HashStringNoCase("hello world"), HashStringNoCase("hello world!"));
    // Values worked out independently over the UTF-16 units of the lower-case
    // text; U+1F600 counts as its surrogate pair D83D DE00.
    EXPECT_EQ(HashStringNoCase("HELLO world"), 0x3e4a5a57u);
    // The capital A is lowered first, so the hash runs over three units: 0061, D83D and DE00.
    EXPECT_EQ(HashStringNoCase(wxString::FromUTF8("A\xF0\x9F\x98\x80")), 0x0e8a4d6bu);
    EXPECT_EQ(HashStringNoCase(""), 0u);
}

} // namespace
