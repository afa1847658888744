/*
 * Checks that strftime formats turn into Windows date and time pictures, and that GetLocaleInfoW
 * keeps the system call's rules for sizes and errors. The first test walks a table; the second
 * asks for a length, fetches into a buffer of that length, then provokes two failures.
 */
#include "platform/base/last_error.h"
#include "platform/locale/locale_info.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LocaleInfo, StrftimeFormatsBecomePictures)
{
    const struct {
        const wchar_t* format;
        // What %r stands for in the locale; when it is empty, %r falls back to hh:mm:ss tt.
        const wchar_t* ampm;
        const wchar_t* picture;
    } cases[] = {
        {L"%H:%M:%S", L"", L"HH:mm:ss"},
        {L"%T", L"", L"HH:mm:ss"},
        {L"%r", L"", L"hh:mm:ss tt"},
        {L"%r", L"%l:%M:%S %P", L"h:mm:ss tt"},
        {L"%R", L"", L"HH:mm"},
        {L"%D", L"", L"MM/dd/yy"},
        {L"%F", L"", L"yyyy-MM-dd"},
        {L"%-d.%-m.%Y", L"", L"d.M.yyyy"},
        {L"%e %B %Y", L"", L"d MMMM yyyy"},
        {L"%a %d %b %y", L"", L"ddd dd MMM yy"},
        {L"%A %Ey", L"", L"dddd yy"},
        {L"%Y\u5e74%m\u6708%d\u65e5", L"", L"yyyy\u5e74MM\u6708dd\u65e5"},
        {L"%d de %B", L"", L"dd' de 'MMMM"},
        {L"%Hh%M", L"", L"HH'h'mm"},
        {L"%H:%M %Z", L"", L"HH:mm "},
        {L"100%%", L"", L"100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrftimeFormatToPicture(c.format, c.ampm), c.picture) << std::wstring(c.format).size();
}

TEST(LocaleInfo, AnswersLikeTheSystemCall)
{
    // With size 0 the call returns the needed length including the terminating null, so a
    // one-character separator gives 2.
    const int size = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, nullptr, 0);
    ASSERT_GE(size, 2);
    std::wstring value(size_t(size), L'?');
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, value.data(), size), size);
    EXPECT_EQ(value.back(), L'\0');
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, value.data(), 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x2, value.data(), size), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

} // namespace
