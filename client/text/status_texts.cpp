#include "client/text/status_texts.h"

#include "runtime/branding/branding_library.h"

#include <unordered_map>

namespace {

constexpr unsigned ShortTextInsert = 1556;
constexpr unsigned DescriptionInsert = 1002;
constexpr unsigned UnknownDescription = 1557;

// Codes written in hexadecimal are the bit patterns of negative values.
constexpr std::int32_t Code(std::uint32_t pattern)
{
    return static_cast<std::int32_t>(pattern);
}

std::unordered_map<std::int32_t, unsigned> BuildDescriptionIds()
{
    std::unordered_map<std::int32_t, unsigned> ids;
    // A run of codes whose ids step by two from the id of the first code.
    const auto run = [&ids](std::int32_t first, std::int32_t last, unsigned firstId) {
        for (std::int32_t code = first; code <= last; ++code)
            ids[code] = firstId + 2 * unsigned(code - first);
    };
    // Descending codes whose ids also descend by two.
    const auto runDown = [&ids](std::int32_t first, std::int32_t last, unsigned firstId) {
        for (std::int32_t code = first; code >= last; --code)
            ids[code] = firstId - 2 * unsigned(first - code);
    };
    run(0, 17, 1382);
    ids[18] = 1737;
    ids[19] = 1780;
    ids[-1] = 1418;
    ids[-2] = 1420;
    runDown(-3, -16, 1550);
    ids[-17] = 1554;
    ids[-18] = 1552;
    runDown(-19, -32, 1522);
    ids[-33] = 1756;
    ids[-34] = 1782;
    ids[-35] = 1786;
    ids[-36] = 1845;
    runDown(-252, -255, 1494);
    run(Code(0x80000000), Code(0x80000005), 1422);
    ids[Code(0x80000006)] = 1754;
    run(Code(0x8000000F), Code(0x80000017), 1434);
    ids[Code(0x80000018)] = 1761;
    ids[Code(0x80000019)] = 1853;
    ids[Code(0x8000001A)] = 1855;
    run(Code(0xF0000001), Code(0xF0000008), 1452);
    run(Code(0xFFF00001), Code(0xFFF00003), 1468);
    run(Code(0xFF000001), Code(0xFF000005), 1478);
    return ids;
}

const std::unordered_map<std::int32_t, unsigned>& DescriptionIds()
{
    static const std::unordered_map<std::int32_t, unsigned> ids = BuildDescriptionIds();
    return ids;
}

// The description's id of code, 0 when it has none; the short text's is one more.
unsigned DescriptionId(std::int32_t code)
{
    const auto& ids = DescriptionIds();
    const auto found = ids.find(code);
    return found == ids.end() ? 0 : found->second;
}

} // namespace

wxString GetStatusText(std::int32_t code)
{
    const unsigned id = DescriptionId(code);
    if (id == 0)
        return wxString::Format("0x%08x", static_cast<std::uint32_t>(code));
    return FormatBrandingText(id + 1, {wxString(LoadBrandingText(ShortTextInsert))});
}

wxString GetStatusDescription(std::int32_t code)
{
    const unsigned id = DescriptionId(code);
    if (id == 0)
        return wxString(LoadBrandingText(UnknownDescription));
    return FormatBrandingText(id, {wxString(LoadBrandingText(DescriptionInsert))});
}
