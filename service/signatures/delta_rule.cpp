#include "service/signatures/delta_rule.h"

namespace {

// Office documents and system-state files change in place in small parts:
// small blocks pay off for them early.
bool HasSmallBlockName(const wxString& lowerName)
{
    return lowerName.Contains(L"\\repair\\backup\\bootablesystemstate") ||
           lowerName.Contains(L"\\repair\\backup\\servicestate") || lowerName.EndsWith(L".doc") ||
           lowerName.EndsWith(L".xls") || lowerName.EndsWith(L".ppt");
}

} // namespace

bool DeltaRule(const wxString& fileName, std::int64_t size, std::uint32_t& blockSize)
{
    std::int64_t threshold;
    if (HasSmallBlockName(fileName.Lower())) {
        blockSize = 0x10000;
        threshold = 0x40000;
    } else if (fileName.StartsWith(L"\\\\")) {
        blockSize = 0x100000;
        threshold = 0x400000;
    } else {
        blockSize = 0x400000;
        threshold = 0x1000000;
    }
    return size > threshold;
}
