/*
 * Checks both directions between a colon-separated patch line and a PatchInfo. ParsePatchLine
 * picks the meaning of the fields by their count and yields null for a line it refuses; it writes
 * into the text it is given, so the tests pass it strings they own. FormatPatchLine writes into a
 * buffer of fixed size and leaves out the backup time, so a line parsed and formatted again loses
 * its first field. Attributes are octal in both directions.
 */
#include "stores/manifest/patch_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

const std::string h = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

struct ParseCase {
    const char* name;
    // The text to parse; the members after it are the values expected from it.
    std::string line;
    std::uint32_t backuptime, mtime, ctime;
    std::int64_t filesize, compressedsize;
    std::string hash;
    std::int64_t patchsize;
    std::uint32_t attribs;
};

class PatchLineForms : public testing::TestWithParam<ParseCase> {};

TEST_P(PatchLineForms, FieldCountDecidesTheFields)
{
    const ParseCase& c = GetParam();
    // The parameter is const and the parser changes its input, so it works on a copy.
    std::string line = c.line;
    std::unique_ptr<PatchInfo> info = ParsePatchLine(line.data());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->backuptime, c.backuptime);
    EXPECT_EQ(info->mtime, c.mtime);
    EXPECT_EQ(info->ctime, c.ctime);
    EXPECT_EQ(info->filesize, c.filesize);
    EXPECT_EQ(info->compressedsize, c.compressedsize);
    EXPECT_EQ(info->hash.utf8_string(), c.hash);
    EXPECT_EQ(info->patchsize, c.patchsize);
    EXPECT_EQ(info->attribs, c.attribs);
}

// Eight fields give every value. Seven have no ctime, and the last one replaces the sixth as
// patchsize, so 300 gives way to 512; six have neither ctime nor attributes. Five or fewer start
// with mtime and filesize and carry no backup time. Values without a field stay 0 or empty. Octal
// 40 is 32, and 37777777777 is the largest unsigned 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    PatchInfo, PatchLineForms,
    testing::Values(
        ParseCase{"eight", "1200000000:1199999000:1199990000:1024:512:" + h + ":512:40", 1200000000, 1199999000,
                  1199990000, 1024, 512, h, 512, 32},
        ParseCase{"sevenReadsPatchsizeTwice", "1200000000:1199999000:1024:-1:" + h + ":300:512", 1200000000,
                  1199999000, 0, 1024, -1, h, 512, 0},
        ParseCase{"six", "1200000000:1199999000:-1:0:" + h + ":0", 1200000000, 1199999000, 0, -1, 0, h, 0, 0},
        ParseCase{"widestValues",
                  "4294967295:0:4294967295:-9223372036854775808:9223372036854775807:" + h +
                      ":-9223372036854775808:37777777777",
                  4294967295u, 0, 4294967295u, INT64_MIN, INT64_MAX, h, INT64_MIN, 0xFFFFFFFFu},
        ParseCase{"five", "1199999000:5000000000:4000000000:" + h + ":77", 0, 1199999000, 0, 5000000000,
                  4000000000, h, 77, 0},
        ParseCase{"twoReadsTheFirstOfTheFiveFieldOrder", "1199999000:1024", 0, 1199999000, 0, 1024, 0, "", 0, 0}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(PatchInfo, NineOrMoreFieldsOrANumberNotWrittenWholeInItsRangeYieldNone)
{
    // Completes an eight-field line, so the text put in front of it is read as the backup time.
    // 4294967301 is 2^32 + 5 and must be refused, not wrapped to 5.
    const std::string rest = ":2:3:4:5:" + h + ":7:10";
    for (std::string line : std::vector<std::string>{
             "1:2:3:4:5:" + h + ":7:10:9", "1:2:3:4:5:" + h + ":7:10:9:10",
             // The backup time and the other times are unsigned 32-bit.
             "4294967301" + rest, "-5" + rest, "1:4294967296:3:4:5:" + h + ":7:10", "1:2:-1:4:5:" + h + ":7:10",
             // Sizes are signed 64-bit; attributes octal and unsigned 32-bit.
             "1:2:3:9223372036854775808:5:" + h + ":7:10", "1:2:3:4:-9223372036854775809:" + h + ":7:10",
             "1:2:3:4:5:" + h + ":7:8", "1:2:3:4:5:" + h + ":7:40000000000", "1:2:3:4:5:" + h + ":7:-1",
             // Whole: no trailing text, sign, space or empty field.
             "1024abc" + rest, "+1" + rest, " 1" + rest, "1 " + rest, "0x10" + rest, "-" + rest, rest,
             "1:2:3:4:5:" + h + "::10", "1:2:3:4:5:" + h + ":7:", "::::"})
        EXPECT_FALSE(ParsePatchLine(line.data())) << line;
}

TEST(PatchInfo, ParsingCutsTheLineInPlace)
{
    std::string line = "1200000000:1199999000:-1:0:" + h + ":0";
    ASSERT_TRUE(ParsePatchLine(line.data()));
    // Each colon became a NUL. The lengths are given because the texts contain NULs: 11 + 11 + 3 +
    // 2 makes 27. The literals are split after "\0", as a digit right behind it would be read as
    // part of the escape.
    EXPECT_EQ(line, std::string("1200000000\0" "1199999000\0-1\0" "0\0", 27) + h + std::string("\0" "0", 2));
}

TEST(PatchInfo, FormatsThePatchLineWithoutTheBackupTime)
{
    char buffer[PatchInfo::kPatchLineBufferSize];

    // The constructor takes ctime before mtime, while the line has mtime first: the second
    // argument, 1199990000, comes out as the second field of the line.
    const PatchInfo version(1200000000, 1199990000, 1199999000, 1024, 512, h, 512, 32);
    const std::string versionLine = "1199999000:1199990000:1024:512:" + h + ":512:40";
    // The result is the length without the terminating NUL.
    EXPECT_EQ(version.FormatPatchLine(buffer), static_cast<int>(versionLine.size()));
    EXPECT_EQ(std::string(buffer), versionLine);

    const PatchInfo deletion(0, 5, 6, -1, 0, h, 0, 0);
    const std::string deletionLine = "6:5:-1:0:" + h + ":0:0";
    EXPECT_EQ(deletion.FormatPatchLine(buffer), static_cast<int>(deletionLine.size()));
    EXPECT_EQ(std::string(buffer), deletionLine);
}

TEST(PatchInfo, TheLongestLineWithA40DigitHashFits)
{
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    const PatchInfo widest(0, 4294967295u, 4294967295u, lowest, lowest, h, lowest, 0xFFFFFFFFu);
    char buffer[PatchInfo::kPatchLineBufferSize];
    // Two times of 10 characters, three sizes of 20 with their sign, 40 for the hash, 11 octal
    // digits and 6 colons make 137, so the buffer needs at least 138 bytes.
    EXPECT_EQ(widest.FormatPatchLine(buffer), 137);
    EXPECT_EQ(std::string(buffer), "4294967295:4294967295:-9223372036854775808:-9223372036854775808:" + h +
                                       ":-9223372036854775808:37777777777");
}

TEST(PatchInfo, AnOverlongLineIsCutAndTerminated)
{
    const PatchInfo version(0, 1, 2, 3, 4, wxString('a', 200), 5, 6);
    char buffer[PatchInfo::kPatchLineBufferSize];
    EXPECT_LT(version.FormatPatchLine(buffer), 0);
    // A negative result reports the cut. The text still fills the buffer up to its last byte,
    // which holds the NUL; 8 is the length of "2:1:3:4:".
    EXPECT_EQ(std::string(buffer), "2:1:3:4:" + std::string(sizeof buffer - 1 - 8, 'a'));
}

TEST(PatchInfo, AParsedLineFormatsBackWithoutItsBackupTime)
{
    std::string line = "1200000000:1199999000:1199990000:1024:512:" + h + ":512:40";
    std::unique_ptr<PatchInfo> info = ParsePatchLine(line.data());
    ASSERT_TRUE(info);
    // Formatting the copy shows that copying carries over every field the line prints.
    const PatchInfo copy(*info);
    char buffer[PatchInfo::kPatchLineBufferSize];
    ASSERT_GT(copy.FormatPatchLine(buffer), 0);
    EXPECT_EQ(std::string(buffer), "1199999000:1199990000:1024:512:" + h + ":512:40");
}

} // namespace
