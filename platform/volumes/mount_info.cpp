/*
 * Cuts the text into lines and each line into blank-separated fields, and turns them into entries.
 * ParseMountInfo hands every line a fresh entry; ParseLine fills it step by step and may leave it
 * half filled when it fails, so it is kept only on success. The fields are views into the caller's
 * text, while the entry's strings are copies.
 */
#include "platform/volumes/mount_info.h"

#include <charconv>

namespace {

std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < line.size()) {
        const size_t end = line.find(' ', start);
        const size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > start)
            fields.push_back(line.substr(start, stop - start));
        start = stop + 1;
    }
    return fields;
}

bool IsOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

std::string Unescape(std::string_view field)
{
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        // Example: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. Decoding is a single pass, so a
        // backslash that comes from "\134" does not start another escape; an incomplete escape is
        // kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) && IsOctalDigit(field[i + 2]) &&
            IsOctalDigit(field[i + 3])) {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Leftover characters make the number invalid: "8x" fails although from_chars reads the 8.
    return error == std::errc() && end == text.data() + text.size();
}

bool ParseLine(std::string_view line, MountEntry& entry)
{
    const std::vector<std::string_view> fields = SplitFields(line);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    size_t separator = 6;
    // The optional fields vary in number, even none, so the type is found by the lone "-" and not
    // by a fixed index.
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    if (separator + 1 >= fields.size())
        return false;
    const std::string_view device = fields[2];
    const size_t colon = device.find(':');
    if (colon == std::string_view::npos || !ParseNumber(fields[0], entry.id) ||
        !ParseNumber(fields[1], entry.parentId) || !ParseNumber(device.substr(0, colon), entry.major) ||
        !ParseNumber(device.substr(colon + 1), entry.minor))
        return false;
    // Decoded only after the split, since a decoded blank would look like a field break.
    entry.root = Unescape(fields[3]);
    entry.mountPoint = Unescape(fields[4]);
    entry.fileSystem = std::string(fields[separator + 1]);
    entry.source = separator + 2 < fields.size() ? Unescape(fields[separator + 2]) : std::string();
    // Some kernel mounts have a root that is no path, such as "net:[...]" for nsfs; they are
    // dropped here.
    return !entry.mountPoint.empty() && entry.mountPoint[0] == '/' && !entry.root.empty() && entry.root[0] == '/';
}

} // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        MountEntry entry;
        if (ParseLine(text.substr(start, stop - start), entry))
            entries.push_back(std::move(entry));
        start = stop + 1;
    }
    return entries;
}
