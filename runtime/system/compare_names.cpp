/*
 * Compares two names with the system's logical comparison if it can be loaded, else character by
 * character.
 */
#include "runtime/system/compare_names.h"

#include "runtime/system/optional_functions.h"

namespace {

wchar_t FoldAsciiCase(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c;
}

} // namespace

int CompareNamesLogically(const std::wstring& first, const std::wstring& second)
{
    using LogicalCompare = int (*)(const wchar_t*, const wchar_t*);
    if (const auto compare = reinterpret_cast<LogicalCompare>(LoadOptionalApis().StrCmpLogicalW))
        return compare(first.c_str(), second.c_str());
    std::size_t index = 0;
    while (index < first.size() && index < second.size() &&
           FoldAsciiCase(first[index]) == FoldAsciiCase(second[index]))
        ++index;
    // A text that has ended counts as 0, so a prefix sorts first: "ab" against "abc" gives 0 - 99
    // = -99, and "File" against "file" gives 0.
    const wchar_t a = index < first.size() ? FoldAsciiCase(first[index]) : 0;
    const wchar_t b = index < second.size() ? FoldAsciiCase(second[index]) : 0;
    return int(a) - int(b);
}
