/*
 * Looks up a code's description id and fills that text, or the one after it, with a fixed insert;
 * an id of 0 selects the fallback.
 */
#include "client/text/status_texts.h"

#include "runtime/branding/branding_library.h"
#include "runtime/results/result_codes.h"

namespace {

constexpr unsigned ShortTextInsert = 1556;
constexpr unsigned DescriptionInsert = 1002;
constexpr unsigned UnknownDescription = 1557;

} // namespace

wxString GetStatusText(std::int32_t code)
{
    const unsigned id = GetResultDescriptionId(code);
    // The cast lets a negative code print as its bit pattern: -1 gives 0xffffffff.
    if (id == 0)
        return wxString::Format("0x%08x", static_cast<std::uint32_t>(code));
    return FormatBrandingText(id + 1, {wxString(LoadBrandingText(ShortTextInsert))});
}

wxString GetStatusDescription(std::int32_t code)
{
    const unsigned id = GetResultDescriptionId(code);
    if (id == 0)
        return wxString(LoadBrandingText(UnknownDescription));
    return FormatBrandingText(id, {wxString(LoadBrandingText(DescriptionInsert))});
}
