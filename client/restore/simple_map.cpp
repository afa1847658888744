/*
 * Parses the text of simple.map into a SimpleMap in one forward pass. ReadSimpleMap loads the file
 * into memory, then a small line-fetching lambda feeds the CATEGORIES lines to ParseCategory and
 * the FILES lines to ParseFile. An unreadable file arrives as empty text, so it fails at the
 * missing CATEGORIES heading. Results go straight into the caller's map, with no rollback when a
 * later line fails.
 */
#include "client/restore/simple_map.h"

#include "platform/files/descriptor_io.h"
#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "stores/manifest/line_reader.h"

#include <wx/mstream.h>
#include <wx/tokenzr.h>


namespace {

// The whole file; empty when it cannot be read (logged).
std::vector<BYTE> ReadWholeFile(const wxString& path)
{
    std::vector<BYTE> contents;
    HANDLE file = CreateFileW(path.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogError("VssRestoreHelper: Unable to open %s: %d", path, int(GetLastError()));
        return contents;
    }
    if (!ReadAll(GetHandleDescriptor(file), kMaxSimpleMapBytes, contents)) {
        LogError("VssRestoreHelper: Unable to read %s", path);
        // A map cut off between two lines could parse as a complete one, so a partial read is
        // dropped.
        contents.clear();
    }
    CloseHandle(file);
    return contents;
}

bool ParseId(const wxString& text, std::int64_t& id)
{
    long long value = 0;
    if (text.empty() || !text.ToLongLong(&value))
        return false;
    id = value;
    return true;
}

// "<id>:<flags>|<name>".
bool ParseCategory(const wxString& line, SimpleMap& map)
{
    // Splits at the first bar, so the name may hold more of them: "7:1A|a|b" gives id 7, flags 26
    // and name "a|b".
    const size_t bar = line.find(L'|');
    if (bar == wxString::npos)
        return false;
    const wxString head = line.substr(0, bar);
    const size_t colon = head.find(L':');
    std::int64_t id = 0;
    unsigned long flags = 0;
    // ToULong can yield more than 32 bits where unsigned long is wider; such flags are refused
    // rather than cut down by the cast below.
    if (colon == wxString::npos || !ParseId(head.substr(0, colon), id) ||
        !head.substr(colon + 1).ToULong(&flags, 16) || flags > 0xFFFFFFFFul)
        return false;
    // A repeated id keeps its first place in the order, while the later line replaces its name and
    // flags.
    if (!map.categories.count(id))
        map.categoryOrder.push_back(id);
    map.categories[id] = SimpleMapCategory{line.substr(bar + 1), std::uint32_t(flags)};
    return true;
}

// "<path>|<id>[,<id>...]".
bool ParseFile(const wxString& line, SimpleMap& map)
{
    const size_t bar = line.find(L'|');
    if (bar == wxString::npos)
        return false;
    const wxString path = line.substr(0, bar);
    // Empty tokens are returned too, so "3,,4" fails in ParseId instead of passing as two ids; the
    // pair for 3 is already stored by then.
    wxStringTokenizer ids(line.substr(bar + 1), wxS(","), wxTOKEN_RET_EMPTY_ALL);
    while (ids.HasMoreTokens()) {
        std::int64_t id = 0;
        if (!ParseId(ids.GetNextToken(), id))
            return false;
        map.files.emplace(id, path);
    }
    return true;
}

} // namespace

bool ReadSimpleMap(const wxString& path, SimpleMap& map)
{
    const std::vector<BYTE> contents = ReadWholeFile(path);
    wxMemoryInputStream stream(contents.data(), contents.size());
    // The text is in memory already: no line can be longer than it.
    LineReader reader(stream, contents.size() + 1);
    const auto next = [&reader](wxString& line) {
        std::size_t length = 0;
        const char* read = reader.ReadLine(length);
        line = read ? wxString::FromUTF8(read, length) : wxString();
        // A line that is no UTF-8 must not pass for the empty line that
        // ends a section.
        if (read && length && line.empty())
            line = wxString(read, wxConvISO8859_1, length);
        return read != nullptr;
    };

    wxString line;
    if (!next(line) || line != wxS("CATEGORIES")) {
        LogError("VssRestoreHelper: Could not find CATEGORIES section in simple.map");
        return false;
    }
    // Stops at the end of the text as well; the FILES check below then fails, as no line follows.
    while (next(line) && !line.empty()) {
        if (!ParseCategory(line, map)) {
            LogError("VssRestoreHelper: Couldn't parse category line: %s", line);
            return false;
        }
    }
    if (!next(line) || line != wxS("FILES")) {
        LogError("VssRestoreHelper: Could not find FILES section in simple.map");
        return false;
    }
    while (next(line) && !line.empty()) {
        if (!ParseFile(line, map)) {
            LogError("VssRestoreHelper: Couldn't parse file line: %s", line);
            return false;
        }
    }
    return true;
}
