/*
 * Answers locale queries by translating the C library's strftime formats into Windows pictures.
 * Each GetLocaleInfoW call reads the formats afresh, expands composite conversions, then replaces
 * conversions one by one while collecting the literal text between them. The time separator is cut
 * out of the finished time picture. No state is kept between calls.
 */
#include "platform/locale/locale_info.h"

#include "platform/base/last_error.h"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <locale.h>

namespace {

// Raw strftime formats, not yet pictures.
struct UserTimeFormats {
    std::wstring time;
    std::wstring ampmTime;
    std::wstring date;
};

// text in the locale's character set, as wide characters; bytes that do not
// convert end it.
std::wstring Widen(const char* text, locale_t locale)
{
    // mbrtowc takes no locale argument, so the locale is switched for the calling thread only and
    // put back before returning.
    const locale_t previous = uselocale(locale);
    std::mbstate_t state{};
    std::wstring wide;
    const char* next = text;
    wchar_t character;
    for (size_t used; *next && (used = std::mbrtowc(&character, next, std::strlen(next), &state)) != 0;) {
        // -1 marks an invalid sequence and -2 an incomplete one; neither is a length to advance
        // by.
        if (used == size_t(-1) || used == size_t(-2))
            break;
        wide.push_back(character);
        next += used;
    }
    uselocale(previous);
    return wide;
}

UserTimeFormats ReadUserTimeFormats()
{
    // LC_CTYPE is needed beside LC_TIME because Widen decodes the formats in the locale's
    // character set.
    locale_t locale = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", nullptr);
    if (!locale)
        locale = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", nullptr);
    // The strings nl_langinfo_l returns belong to the locale, so they are copied into wide strings
    // before it is freed.
    UserTimeFormats formats{Widen(nl_langinfo_l(T_FMT, locale), locale),
                            Widen(nl_langinfo_l(T_FMT_AMPM, locale), locale),
                            Widen(nl_langinfo_l(D_FMT, locale), locale)};
    freelocale(locale);
    return formats;
}

bool IsAsciiLetter(wchar_t character)
{
    return (character >= L'a' && character <= L'z') || (character >= L'A' && character <= L'Z');
}

// Literal text of a picture: quoted when a letter or a quote in it would
// otherwise read as part of the picture.
void AppendLiteral(std::wstring& picture, const std::wstring& literal)
{
    bool needsQuotes = false;
    for (wchar_t character : literal)
        needsQuotes = needsQuotes || IsAsciiLetter(character) || character == L'\'';
    if (!needsQuotes) {
        picture += literal;
        return;
    }
    picture += L'\'';
    // A quote inside quoted text is doubled: o'clock becomes 'o''clock'.
    for (wchar_t character : literal)
        picture += character == L'\'' ? std::wstring(L"''") : std::wstring(1, character);
    picture += L'\'';
}

// The picture letters of one conversion; padding flags ("-", "_") make a
// two-digit field a one-digit one. Empty for conversions pictures lack.
std::wstring PictureOf(wchar_t conversion, bool unpadded)
{
    switch (conversion) {
    case L'H': return unpadded ? L"H" : L"HH";
    case L'k': return L"H";
    case L'I': return unpadded ? L"h" : L"hh";
    case L'l': return L"h";
    case L'M': return unpadded ? L"m" : L"mm";
    case L'S': return unpadded ? L"s" : L"ss";
    case L'p':
    case L'P': return L"tt";
    case L'd': return unpadded ? L"d" : L"dd";
    case L'e': return L"d";
    case L'm': return unpadded ? L"M" : L"MM";
    case L'y': return L"yy";
    case L'Y':
    case L'G': return L"yyyy";
    case L'b':
    case L'h': return L"MMM";
    case L'B': return L"MMMM";
    case L'a': return L"ddd";
    case L'A': return L"dddd";
    default: return std::wstring();
    }
}

// The strftime composites, expanded before conversion.
std::wstring Expand(std::wstring_view format, std::wstring_view ampmFormat, int depth = 0)
{
    std::wstring expanded;
    for (size_t i = 0; i < format.size(); ++i) {
        // A lone % at the end is copied as it is. The depth limit stops expansion of nested
        // formats.
        if (format[i] != L'%' || i + 1 == format.size() || depth > 2) {
            expanded += format[i];
            continue;
        }
        const wchar_t conversion = format[i + 1];
        std::wstring_view replacement;
        switch (conversion) {
        case L'T': replacement = L"%H:%M:%S"; break;
        case L'R': replacement = L"%H:%M"; break;
        case L'D': replacement = L"%m/%d/%y"; break;
        case L'F': replacement = L"%Y-%m-%d"; break;
        case L'r': replacement = ampmFormat.empty() ? L"%I:%M:%S %p" : ampmFormat; break;
        default: break;
        }
        if (replacement.empty()) {
            // Both characters are copied and skipped together, so in "%%T" the second % does not
            // start a "%T".
            expanded.append(format.substr(i, 2));
        } else {
            // The fixed 12-hour format is passed down so that a "%r" inside the locale's own
            // ampmFormat resolves to it instead of to itself.
            expanded += Expand(replacement, L"%I:%M:%S %p", depth + 1);
        }
        ++i;
    }
    return expanded;
}

// The text between the hour and the minutes of a picture, quotes removed.
std::wstring TimeSeparator(const std::wstring& picture)
{
    // For "HH'h'mm" the hour starts at 0, the separator at 2 and the minutes at 5; the piece 'h'
    // loses its quotes and gives h. A missing hour or minutes carries npos through to the ":"
    // default.
    const size_t hour = picture.find_first_of(L"Hh");
    const size_t start = hour == std::wstring::npos ? hour : picture.find_first_not_of(L"Hh", hour);
    const size_t minutes = start == std::wstring::npos ? start : picture.find(L'm', start);
    std::wstring separator;
    if (minutes != std::wstring::npos) {
        for (wchar_t character : picture.substr(start, minutes - start)) {
            if (character != L'\'')
                separator += character;
        }
    }
    return separator.empty() ? std::wstring(L":") : separator;
}

} // namespace

std::wstring StrftimeFormatToPicture(std::wstring_view format, std::wstring_view ampmFormat)
{
    const std::wstring expanded = Expand(format, ampmFormat);
    std::wstring picture;
    // Literal text is held back until the next picture letters or the end, so that a whole run is
    // quoted once: "%d de %B" becomes dd' de 'MMMM.
    std::wstring literal;
    for (size_t i = 0; i < expanded.size(); ++i) {
        if (expanded[i] != L'%' || i + 1 == expanded.size()) {
            literal += expanded[i];
            continue;
        }
        size_t next = i + 1;
        bool unpadded = false;
        // Flags and the E and O modifiers of the C library's formats.
        while (next < expanded.size() && std::wcschr(L"-_0^#EO", expanded[next])) {
            // Only these two flags shorten a field: "%-d.%-m.%Y" gives d.M.yyyy, while "%Od" still
            // gives dd.
            unpadded = unpadded || expanded[next] == L'-' || expanded[next] == L'_';
            ++next;
        }
        // The format ended within the flags; they are dropped, and the literal collected so far is
        // still written below.
        if (next == expanded.size())
            break;
        // Moves to the conversion letter, so the loop continues after the flags as well.
        i = next;
        const wchar_t conversion = expanded[next];
        if (conversion == L'%' || conversion == L'n' || conversion == L't') {
            literal += conversion == L'%' ? L'%' : conversion == L'n' ? L'\n' : L'\t';
            continue;
        }
        const std::wstring letters = PictureOf(conversion, unpadded);
        // The conversion is left out, but the literal before it stays pending and joins the text
        // that follows.
        if (letters.empty())
            continue;
        AppendLiteral(picture, literal);
        literal.clear();
        picture += letters;
    }
    AppendLiteral(picture, literal);
    return picture;
}

int GetLocaleInfoW(LCID locale, LCTYPE type, wchar_t* data, int size)
{
    const UserTimeFormats formats = ReadUserTimeFormats();
    std::wstring value;
    switch (type) {
    case LOCALE_STIMEFORMAT: value = StrftimeFormatToPicture(formats.time, formats.ampmTime); break;
    case LOCALE_STIME: value = TimeSeparator(StrftimeFormatToPicture(formats.time, formats.ampmTime)); break;
    case LOCALE_SSHORTDATE: value = StrftimeFormatToPicture(formats.date, formats.ampmTime); break;
    default: SetLastError(ERROR_INVALID_FLAGS); return 0;
    }
    // The count includes the null: "HH:mm:ss" needs 9, so a size of 8 fails and nothing is
    // written.
    const int needed = static_cast<int>(value.size()) + 1;
    if (size == 0)
        return needed;
    if (size < needed || !data) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(data, value.c_str(), size_t(needed));
    return needed;
}
