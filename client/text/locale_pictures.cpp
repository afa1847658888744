#include "client/text/locale_pictures.h"

#include "platform/locale/locale_info.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// One value of the user's locale; empty when the query gives nothing.
wxString ReadLocaleInfo(LCTYPE type)
{
    const int size = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, nullptr, 0);
    if (size <= 0)
        return wxString();
    std::vector<wchar_t> value(size_t(size), L'\0');
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, value.data(), size) <= 0)
        return wxString();
    return wxString(value.data());
}

// Each replacement over the whole text, in the order given; a later one
// sees what the earlier ones made.
wxString ReplaceInOrder(wxString text, std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> steps)
{
    for (const auto& [from, to] : steps)
        text.Replace(from, to);
    return text;
}

} // namespace

wxString RemoveSecondsFromTimePicture(const wxString& picture, const wxString& separator)
{
    wxString result = picture;
    result.Replace(separator + L"ss", wxString(), false);
    return result;
}

wxString TimePictureToFormat(const wxString& picture)
{
    // "%%H" undoes the second step on what the first made.
    return ReplaceInOrder(picture, {{L"HH", L"%H"},
                                    {L"H", L"%H"},
                                    {L"%%H", L"%H"},
                                    {L"hh", L"%I"},
                                    {L"h", L"%I"},
                                    {L"mm", L"%M"},
                                    {L"m", L"%M"},
                                    {L"ss", L"%S"},
                                    {L"s", L"%S"},
                                    {L"tt", L"%p"},
                                    {L"t", L"%p"}});
}

wxString DatePictureToFormat(const wxString& picture)
{
    // "%%d" undoes the "d" step on what the "dd" step made.
    return ReplaceInOrder(picture, {{L"yyyy", L"%Y"},
                                    {L"yy", L"%y"},
                                    {L"MMMM", L"%B"},
                                    {L"MMM", L"%b"},
                                    {L"MM", L"%m"},
                                    {L"M", L"%m"},
                                    {L"dddd", L"%A"},
                                    {L"ddd", L"%a"},
                                    {L"dd", L"%d"},
                                    {L"d", L"%d"},
                                    {L"%%d", L"%d"}});
}

wxString GetLocaleTimePictureNoSeconds()
{
    return RemoveSecondsFromTimePicture(ReadLocaleInfo(LOCALE_STIMEFORMAT), ReadLocaleInfo(LOCALE_STIME));
}

wxString GetLocaleShortDatePicture()
{
    return ReadLocaleInfo(LOCALE_SSHORTDATE);
}

wxString GetLocaleTimeFormat()
{
    return TimePictureToFormat(GetLocaleTimePictureNoSeconds());
}

wxString GetLocaleDateFormat()
{
    return DatePictureToFormat(GetLocaleShortDatePicture());
}
