/*
 * Tests that *, ? and [ are each put in brackets of their own, so a*b becomes a[*]b. A ] stays as
 * it is, since it has no special meaning outside brackets.
 */
#include "runtime/text/escape_glob_pattern.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeGlobPattern, MetacharactersBecomeOneCharacterBrackets)
{
    const struct {
        const wchar_t* text;
        const wchar_t* pattern;
    } cases[] = {
        {L"", L""},
        {L"\\\\srv\\share", L"\\\\srv\\share"},
        {L"C:\\a*b?c", L"C:\\a[*]b[?]c"},
        {L"\\\\srv\\disk[1]", L"\\\\srv\\disk[[]1]"},
        {L"]]", L"]]"},
        {L"**??[[", L"[*][*][?][?][[][[]"},
        {L"\u00e9t\u00e9*", L"\u00e9t\u00e9[*]"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(EscapeGlobPattern(entry.text), wxString(entry.pattern)) << wxString(entry.text);
}

} // namespace
