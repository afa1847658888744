/*
 * Runs a table of paths and sizes through DeltaRule and checks both results of each call: the
 * returned signature flag and the block size written through the reference.
 */
#include "service/signatures/delta_rule.h"

#include <gtest/gtest.h>

namespace {

TEST(DeltaRule, ChoosesTheBlockSizeByNameAndTheSignatureBySize)
{
    // The rows fit a signature only above four blocks: 0x40000 is exactly 4 * 0x10000 and gives
    // false, 0x40001 gives true.
    const struct {
        const wchar_t* name;
        std::int64_t size;
        std::uint32_t blockSize;
        bool signature;
    } cases[] = {
        {L"C:\\docs\\REPORT.DOC", 300000, 0x10000, true},
        {L"C:\\docs\\report.doc", 200000, 0x10000, false},
        {L"C:\\docs\\sheet.Xls", 0x40001, 0x10000, true},
        {L"C:\\docs\\slides.ppt", 0x40000, 0x10000, false},
        {L"C:\\WINDOWS\\Repair\\Backup\\BootableSystemState\\x.dat", 300000, 0x10000, true},
        {L"C:\\windows\\repair\\backup\\servicestate\\y", 300000, 0x10000, true},
        {L"\\\\server\\share\\movie.avi", 5 << 20, 0x100000, true},
        {L"\\\\server\\share\\small.avi", 4 << 20, 0x100000, false},
        {L"\\\\server\\share\\report.doc", 300000, 0x10000, true},
        {L"C:\\movie.avi", 5 << 20, 0x400000, false},
        {L"C:\\movie.avi", 20 << 20, 0x400000, true},
        {L"C:\\docx.docx", 300000, 0x400000, false},
        {L"C:\\a.doc", -1, 0x10000, false},
    };
    for (const auto& testCase : cases) {
        // Zero is no row's expected size, so a call that leaves blockSize unset fails here.
        std::uint32_t blockSize = 0;
        EXPECT_EQ(DeltaRule(testCase.name, testCase.size, blockSize), testCase.signature) << testCase.name;
        EXPECT_EQ(blockSize, testCase.blockSize) << testCase.name;
    }
}

} // namespace
