/*
 * Reads the lines of a simple.map copy from a pointer and a length, so no terminating null is
 * needed. ReadSimpleMapCategories opens the copy, checks the heading and passes each line up to
 * the first empty one to ParseSimpleMapCategoryLine; ParseSimpleMapFileLine judges one file line
 * on its own. Both parsers split at the first bar and take their ids through ReadDecimal.
 */
#include "shell/core/simple_map_lines.h"

#include "platform/files/files.h"
#include "stores/manifest/line_reader.h"

#include <cctype>
#include <cstring>

namespace {

// The decimal number at text; false when there is none or it overflows.
bool ReadDecimal(const char*& text, const char* end, std::int64_t& value)
{
    const char* start = text;
    value = 0;
    while (text < end && *text >= '0' && *text <= '9') {
        // Tested before multiplying, as signed overflow is undefined: after 922337203685477580 a 7
        // still fits and gives INT64_MAX, while an 8 lowers the limit to 922337203685477579 and is
        // refused.
        if (value > (INT64_MAX - (*text - '0')) / 10)
            return false;
        value = value * 10 + (*text - '0');
        ++text;
    }
    return text > start;
}

} // namespace

std::unique_ptr<wxWin32InputStream> OpenSimpleMapCopy(const wxString& path)
{
    HANDLE file = CreateFileW(path.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_unique<wxWin32InputStream>(file, true);
}

bool ParseSimpleMapCategoryLine(const char* line, std::size_t length, std::int64_t& id, SimpleMapCategory& category)
{
    const char* end = line + length;
    const char* bar = static_cast<const char*>(std::memchr(line, '|', length));
    if (!bar)
        return false;
    const char* cursor = line;
    if (!ReadDecimal(cursor, bar, id))
        return false;
    category.flags = 0;
    if (cursor < bar && *cursor == ':') {
        std::uint32_t flags = 0;
        // For "12:1F|Docs" the flags go from 1 to 1 * 16 + 15 = 31; the first character that is no
        // hexadecimal digit ends them.
        for (++cursor; cursor < bar && std::isxdigit(static_cast<unsigned char>(*cursor)); ++cursor)
            flags = flags * 16 + std::uint32_t(std::isdigit(static_cast<unsigned char>(*cursor))
                                                   ? *cursor - '0'
                                                   : (std::tolower(static_cast<unsigned char>(*cursor)) - 'a' + 10));
        category.flags = flags;
    }
    category.name = wxString::FromUTF8(bar + 1, std::size_t(end - bar - 1));
    return true;
}

bool ReadSimpleMapCategories(const wxString& path, std::map<std::int64_t, SimpleMapCategory>& categories)
{
    const std::unique_ptr<wxWin32InputStream> stream = OpenSimpleMapCopy(path);
    if (!stream)
        return false;
    LineReader reader(*stream, kSimpleMapMaxLine);
    std::size_t length = 0;
    const char* line = reader.ReadLine(length);
    if (!line || length != 10 || std::memcmp(line, "CATEGORIES", 10) != 0)
        return false;
    while ((line = reader.ReadLine(length)) && length > 0) {
        std::int64_t id = 0;
        SimpleMapCategory category;
        if (ParseSimpleMapCategoryLine(line, length, id, category))
            categories[id] = category;
    }
    // A line too long ends the loop just as the section's end does, so only this question tells a
    // cut reading from a complete one.
    if (reader.LineTooLong()) {
        categories.clear();
        return false;
    }
    return true;
}

bool ParseSimpleMapFileLine(const char* line, std::size_t length, std::int64_t id, wxString& path, bool& listed)
{
    const char* end = line + length;
    const char* bar = static_cast<const char*>(std::memchr(line, '|', length));
    if (!bar)
        return false;
    listed = false;
    for (const char* cursor = bar + 1; cursor < end && !listed;) {
        std::int64_t value = 0;
        const char* start = cursor;
        // The number must reach a comma or the line's end: for id 17, "a|3,17" is listed and
        // "a|3,17x" is not.
        listed = ReadDecimal(cursor, end, value) && value == id && (cursor == end || *cursor == ',');
        const char* comma = static_cast<const char*>(std::memchr(start, ',', std::size_t(end - start)));
        if (!comma)
            break;
        cursor = comma + 1;
    }
    // A line with a bar but without the id still returns true and leaves path untouched.
    if (listed)
        path = wxString::FromUTF8(line, std::size_t(bar - line));
    return true;
}
