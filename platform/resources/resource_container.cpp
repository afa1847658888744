/*
 * Serialises resources into one block with an index in front, and reads such a block back. The
 * writer collects entries in a map ordered by type and id, and Build lays them out. The reader
 * checks the whole index in Parse, so Find and Data can use its entries without further range
 * checks.
 */
#include "platform/resources/resource_container.h"

#include "platform/base/last_error.h"
#include "platform/resources/utf16_text.h"

#include <algorithm>
#include <set>

namespace {

constexpr std::size_t headerSize = 8;
constexpr std::size_t indexEntrySize = 16;

std::uint32_t ReadU32(const std::uint8_t* at)
{
    // Assembling from bytes works at any alignment and host byte order; the casts keep the top
    // byte from being shifted into the sign bit of an int.
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

void WriteU32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t AlignUp4(std::size_t value)
{
    return (value + 3) & ~std::size_t(3);
}

bool Invalid()
{
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return false;
}

} // namespace

bool ResourceContainerReader::Parse(std::vector<std::uint8_t> containerBytes)
{
    if (containerBytes.size() < headerSize ||
        !std::equal(resourceContainerMagic, resourceContainerMagic + 4, containerBytes.begin()))
        return Invalid();
    const std::uint32_t count = ReadU32(containerBytes.data() + 4);
    // A 40-byte block has room for (40 - 8) / 16 = 2 entries; dividing avoids overflow from a
    // large count.
    if (count > (containerBytes.size() - headerSize) / indexEntrySize)
        return Invalid();
    const std::size_t dataStart = headerSize + std::size_t(count) * indexEntrySize;

    std::vector<ResourceEntry> parsed;
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* at = containerBytes.data() + headerSize + std::size_t(i) * indexEntrySize;
        const ResourceEntry entry{ReadU32(at), ReadU32(at + 4), ReadU32(at + 8), ReadU32(at + 12)};
        // The offset is tested before the subtraction, which could otherwise wrap. An empty entry
        // may start exactly at the end.
        const bool inside = entry.offset >= dataStart && entry.offset <= containerBytes.size() &&
                            entry.size <= containerBytes.size() - entry.offset;
        if (!inside || entry.offset % 4 != 0 || !seen.insert({entry.type, entry.id}).second)
            return Invalid();
        parsed.push_back(entry);
    }
    // Only now does the reader change: a failed Parse keeps the earlier contents, a successful one
    // invalidates pointers from Find and Data.
    bytes = std::move(containerBytes);
    entries = std::move(parsed);
    return true;
}

const ResourceEntry* ResourceContainerReader::Find(std::uint32_t type, std::uint32_t id) const
{
    bool typeFound = false;
    for (const ResourceEntry& entry : entries) {
        if (entry.type != type)
            continue;
        if (entry.id == id)
            return &entry;
        typeFound = true;
    }
    SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

bool ResourceContainerWriter::Add(std::uint32_t type, std::uint32_t id, std::vector<std::uint8_t> data)
{
    // On a duplicate, emplace keeps the data added first.
    return resources.emplace(std::pair(type, id), std::move(data)).second;
}

bool ResourceContainerWriter::AddString(std::uint32_t id, std::wstring_view text)
{
    std::vector<std::uint8_t> data;
    AppendUtf16(data, text);
    data.insert(data.end(), {0, 0});
    return Add(RT_STRING, id, std::move(data));
}

std::vector<std::uint8_t> ResourceContainerWriter::Build() const
{
    std::vector<std::uint8_t> out(headerSize + resources.size() * indexEntrySize);
    std::copy(resourceContainerMagic, resourceContainerMagic + 4, out.begin());
    WriteU32(out.data() + 4, static_cast<std::uint32_t>(resources.size()));
    std::size_t index = headerSize;
    for (const auto& [key, data] : resources) {
        // With two entries the first data starts at 40; if it has 5 bytes it ends at 45, and this
        // pads with zeros to 48.
        out.resize(AlignUp4(out.size()));
        // The index is addressed through out.data() each time because growing out may move its
        // bytes.
        WriteU32(out.data() + index, key.first);
        WriteU32(out.data() + index + 4, key.second);
        WriteU32(out.data() + index + 8, static_cast<std::uint32_t>(out.size()));
        WriteU32(out.data() + index + 12, static_cast<std::uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        index += indexEntrySize;
    }
    return out;
}
