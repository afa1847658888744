/*
 * Packs the namespace tree's items into shell item ids and reads them back. The Make functions let
 * NewRecord allocate a zeroed record with its size, kind and name, then write the fixed fields
 * through Put. The readers go through Get, which checks the stored size first, so a null or short
 * record yields zeros. The field offsets appear as plain numbers in both makers and readers and
 * must be changed together.
 */
#include "shell/core/namespace_item.h"

#include "platform/com/com.h"
#include "platform/resources/utf16_text.h"

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kHeadSize = 8;
constexpr std::size_t kFileNameOffset = 44;
constexpr std::size_t kCategoryNameOffset = 16;
// The largest multiple of 4 that a 16-bit size can hold, so rounding up never overflows the size
// field.
constexpr std::size_t kMaxRecordSize = 0xFFFC;

const unsigned char* Bytes(LPCITEMIDLIST item)
{
    return reinterpret_cast<const unsigned char*>(item);
}

template <typename Value>
void Put(unsigned char* record, std::size_t offset, Value value)
{
    // Byte by byte, lowest first, because some 64-bit fields sit at offsets such as 20 that are
    // not aligned. 0x0102 is stored as 02 01, and a signed -1 fills the field with FF bytes.
    for (std::size_t index = 0; index < sizeof(Value); ++index)
        record[offset + index] = static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> (8 * index));
}

template <typename Value>
Value Get(LPCITEMIDLIST item, std::size_t offset)
{
    // The whole field must lie inside the record: the 8 bytes at offset 36 need a size of at least
    // 44.
    if (!item || GetNamespaceItemSize(item) < offset + sizeof(Value))
        return Value{};
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < sizeof(Value); ++index)
        value |= static_cast<std::uint64_t>(Bytes(item)[offset + index]) << (8 * index);
    return static_cast<Value>(value);
}

std::size_t RoundUp4(std::size_t size)
{
    // 44 stays 44, and 45 to 48 become 48.
    return (size + 3) & ~std::size_t{3};
}

// A zeroed record of the kind with room for name (UTF-16) after
// nameOffset, the name copied in (cut to the room, never inside a
// surrogate pair), and the list's end after it.
unsigned char* NewRecord(NamespaceItemKind kind, std::size_t nameOffset, const std::wstring* name)
{
    std::vector<std::uint8_t> units;
    if (name)
        AppendUtf16(units, *name);
    // Counted in bytes, less 2 for the terminator: a folder name has 65532 - 8 - 2 = 65522 bytes,
    // or 32761 UTF-16 units.
    const std::size_t room = kMaxRecordSize - nameOffset - 2;
    if (units.size() > room) {
        units.resize(room);
        // The last unit kept after the cut. A high surrogate here has lost its partner, so it is
        // dropped as well.
        const std::uint16_t last = static_cast<std::uint16_t>(units[room - 2] | units[room - 1] << 8);
        if (last >= 0xD800 && last < 0xDC00)
            units.resize(room - 2);
    }
    // A folder named "ab" takes 8 + 4 + 2 = 14 bytes, rounded up to 16. A record without a name is
    // exactly nameOffset long, which must then be a multiple of 4 itself.
    const std::size_t size = name ? RoundUp4(nameOffset + units.size() + 2) : nameOffset;
    // The 2 extra bytes are the list's end and are not counted in the size field.
    auto* record = static_cast<unsigned char*>(CoTaskMemAlloc(size + 2));
    if (!record)
        return nullptr;
    // Supplies the reserved field, the name's terminator, the padding and the list's end, none of
    // which is written later.
    std::memset(record, 0, size + 2);
    Put(record, 0, static_cast<std::uint16_t>(size));
    Put(record, 2, static_cast<std::uint16_t>(kind));
    std::memcpy(record + nameOffset, units.data(), units.size());
    return record;
}

std::size_t NameOffset(std::uint16_t kind)
{
    // A bit test, because File (8) and FileVersion (10 = 8 + 2) share one layout. The other kinds
    // are compared whole; 0 means that the kind has no name.
    if (kind & kNamespaceItemIsFile)
        return kFileNameOffset;
    if (kind == static_cast<std::uint16_t>(NamespaceItemKind::Category))
        return kCategoryNameOffset;
    return kind == static_cast<std::uint16_t>(NamespaceItemKind::Folder) ? kHeadSize : 0;
}

} // namespace

LPITEMIDLIST MakeBackupTimeItem(std::int64_t time)
{
    // No name, so the 16 is the full size: 8 bytes of head and 8 of time.
    unsigned char* record = NewRecord(NamespaceItemKind::BackupTime, 16, nullptr);
    if (record)
        Put(record, 8, time);
    return reinterpret_cast<LPITEMIDLIST>(record);
}

LPITEMIDLIST MakeFolderItem(const std::wstring& name)
{
    return reinterpret_cast<LPITEMIDLIST>(NewRecord(NamespaceItemKind::Folder, kHeadSize, &name));
}

LPITEMIDLIST MakeFileItem(NamespaceItemKind kind, const NamespaceFileValues& values, const std::wstring& name)
{
    unsigned char* record = NewRecord(kind, kFileNameOffset, &name);
    if (record) {
        Put(record, 8, values.fileSize);
        Put(record, 16, values.attributes);
        Put(record, 20, values.mtime);
        Put(record, 28, values.ctime);
        Put(record, 36, values.backupTime);
    }
    return reinterpret_cast<LPITEMIDLIST>(record);
}

LPITEMIDLIST MakeCategoryItem(std::int32_t id, std::uint32_t flags, const std::wstring& name)
{
    unsigned char* record = NewRecord(NamespaceItemKind::Category, kCategoryNameOffset, &name);
    if (record) {
        Put(record, 8, id);
        Put(record, 12, flags);
    }
    return reinterpret_cast<LPITEMIDLIST>(record);
}

std::uint16_t GetNamespaceItemSize(LPCITEMIDLIST item)
{
    return item ? static_cast<std::uint16_t>(Bytes(item)[0] | Bytes(item)[1] << 8) : 0;
}

std::uint16_t GetNamespaceItemKind(LPCITEMIDLIST item)
{
    return Get<std::uint16_t>(item, 2);
}

std::int64_t GetBackupTimeItemTime(LPCITEMIDLIST item)
{
    return Get<std::int64_t>(item, 8);
}

NamespaceFileValues GetFileItemValues(LPCITEMIDLIST item)
{
    // Each field is checked by itself: a 28-byte record still gives size, attributes and mtime,
    // with the last two values 0.
    return {Get<std::int64_t>(item, 8), Get<std::uint32_t>(item, 16), Get<std::uint64_t>(item, 20),
            Get<std::uint64_t>(item, 28), Get<std::uint64_t>(item, 36)};
}

std::int32_t GetCategoryItemId(LPCITEMIDLIST item)
{
    return Get<std::int32_t>(item, 8);
}

std::uint32_t GetCategoryItemFlags(LPCITEMIDLIST item)
{
    return Get<std::uint32_t>(item, 12);
}

std::wstring GetNamespaceItemName(LPCITEMIDLIST item)
{
    std::wstring name;
    GetNamespaceItemName(item, name);
    return name;
}

void GetNamespaceItemName(LPCITEMIDLIST item, std::wstring& name)
{
    const std::size_t offset = NameOffset(GetNamespaceItemKind(item));
    const std::size_t size = GetNamespaceItemSize(item);
    // Keeps size - offset from wrapping around. A null item has kind 0, hence offset 0, and ends
    // here too.
    if (offset == 0 || size <= offset)
        name.clear();
    else
        DecodeUtf16(Bytes(item) + offset, size - offset, name);
}
