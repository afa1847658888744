/*
 * Packs class ids, root paths and file data into the bytes of an item id and reads them back. The
 * Make functions build a byte string that starts with a kind byte and pass it to MakeItemId; the
 * Read functions check kind and length first and return nullopt for anything else. Callers can
 * therefore try one reader after another on an id of unknown origin. Writer and reader of a kind
 * must change together.
 */
#include "platform/shell/shell_item_ids.h"

#include "platform/shell/item_id_list.h"

#include <cstring>

namespace {

void AppendText(std::string& bytes, const std::wstring& text)
{
    // Each character becomes two bytes, low byte first, whatever the size of wchar_t: L'A' is
    // stored as 41 00.
    for (wchar_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char((c >> 8) & 0xFF));
    }
    bytes.append(2, '\0');
}

// The text from offset to its null; nullopt when none ends the bytes.
std::optional<std::wstring> ReadText(std::string_view bytes, size_t offset)
{
    std::wstring text;
    // Bytes are taken in whole pairs, so a single byte left at the end is not read.
    for (size_t at = offset; at + 1 < bytes.size(); at += 2) {
        const wchar_t c = wchar_t(BYTE(bytes[at]) | (BYTE(bytes[at + 1]) << 8));
        if (c == 0)
            return text;
        text.push_back(c);
    }
    return std::nullopt;
}

template <typename Number>
void AppendNumber(std::string& bytes, Number value)
{
    // Shifting makes the order independent of the machine: the DWORD 0x1234 is stored as 34 12 00
    // 00.
    for (size_t i = 0; i < sizeof value; ++i)
        bytes.push_back(char((std::uint64_t(value) >> (8 * i)) & 0xFF));
}

template <typename Number>
Number ReadNumber(std::string_view bytes, size_t offset)
{
    // The bounds are not checked here: the caller must know that offset + sizeof(Number) lies
    // within bytes.
    std::uint64_t value = 0;
    for (size_t i = 0; i < sizeof(Number); ++i)
        value |= std::uint64_t(BYTE(bytes[offset + i])) << (8 * i);
    return Number(value);
}

} // namespace

LPITEMIDLIST MakeClassItem(const CLSID& clsid)
{
    std::string bytes{char(ClassItemKind), char(ClassItemSortOrder)};
    bytes.append(reinterpret_cast<const char*>(&clsid), sizeof clsid);
    return MakeItemId(bytes);
}

LPITEMIDLIST MakeRootItem(const std::wstring& path)
{
    std::string bytes(1, char(RootItemKind));
    AppendText(bytes, path);
    return MakeItemId(bytes);
}

LPITEMIDLIST MakeFileItem(const FileItem& item)
{
    std::string bytes(1, char(item.folder ? FolderItemKind : FileItemKind));
    // The order of these appends fixes the offsets that ReadFileItem uses: attributes at 1, size
    // at 5, time at 13, name at 21.
    AppendNumber(bytes, item.attributes);
    AppendNumber(bytes, item.size);
    AppendNumber(bytes, FileTimeToUInt64(item.writeTime));
    AppendText(bytes, item.name);
    return MakeItemId(bytes);
}

BYTE ItemKind(LPCITEMIDLIST item)
{
    const std::string_view bytes = ItemIdBytes(item);
    return bytes.empty() ? 0 : BYTE(bytes[0]);
}

std::optional<CLSID> ReadClassItem(LPCITEMIDLIST item)
{
    const std::string_view bytes = ItemIdBytes(item);
    // The length must match exactly, 2 + 16 = 18 bytes, so an id that merely starts with the same
    // kind byte is refused.
    if (bytes.size() != 2 + sizeof(CLSID) || BYTE(bytes[0]) != ClassItemKind)
        return std::nullopt;
    CLSID clsid;
    // The class id starts at an odd place in the list and may be unaligned, so it is copied out
    // rather than read through a cast pointer.
    std::memcpy(&clsid, bytes.data() + 2, sizeof clsid);
    return clsid;
}

std::optional<std::wstring> ReadRootItem(LPCITEMIDLIST item)
{
    const std::string_view bytes = ItemIdBytes(item);
    if (bytes.empty() || BYTE(bytes[0]) != RootItemKind)
        return std::nullopt;
    return ReadText(bytes, 1);
}

std::optional<FileItem> ReadFileItem(LPCITEMIDLIST item)
{
    const std::string_view bytes = ItemIdBytes(item);
    // The fixed part is 21 bytes long. Testing for it first keeps the three ReadNumber calls below
    // within the bytes.
    constexpr size_t header = 1 + 4 + 8 + 8;
    if (bytes.size() < header || (BYTE(bytes[0]) != FolderItemKind && BYTE(bytes[0]) != FileItemKind))
        return std::nullopt;
    FileItem file;
    file.folder = BYTE(bytes[0]) == FolderItemKind;
    file.attributes = ReadNumber<DWORD>(bytes, 1);
    file.size = ReadNumber<ULONGLONG>(bytes, 5);
    file.writeTime = UInt64ToFileTime(ReadNumber<ULONGLONG>(bytes, 13));
    auto name = ReadText(bytes, header);
    // A file item needs a name, as paths are built from it; a missing end or an empty name rejects
    // the whole id.
    if (!name || name->empty())
        return std::nullopt;
    file.name = std::move(*name);
    return file;
}
