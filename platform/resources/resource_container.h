// The resource container: how a module carries its resources on Linux, where
// there are no PE resource sections. One little-endian block of bytes:
//
//   offset  size    field
//   0       4       magic, the bytes "VRS1"
//   4       4       entry count N
//   8       16 * N  index, per entry: type u32, id u32, offset u32, size u32
//                   (offset counted from the container's first byte)
//   ...             the data of the entries, each starting at a multiple of 4,
//                   zero bytes in the gaps
//
// Bytes after the last entry are allowed: the linker may pad a section. Each
// (type, id) occurs once. The kinds of entries:
//   RT_STRING (6), id = the string id: UTF-16LE text stored with its
//       terminating null, because callers use texts in place.
//   RT_VERSION (16), id 1: a VS_VERSION_INFO block in the exact Windows
//       layout (version_resource.h).
//   any other type: raw bytes whose meaning the module's users define.
//
// A container is either a file of its own (the branding module "oem*.dll")
// or the contents of the ELF section ".rsrc" of a program or shared object
// (module_file.h). The reader serves the module loader and the version
// reader; the writer serves the resource compiler (tools/rescompile.cpp) and
// tests that build fixture modules.
//
// Thread-safety: a reader is immutable after Parse and may be shared; a
// writer belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr std::uint8_t resourceContainerMagic[4] = {'V', 'R', 'S', '1'};

constexpr unsigned RT_STRING = 6;
constexpr unsigned RT_VERSION = 16;

struct ResourceEntry {
    std::uint32_t type;
    std::uint32_t id;
    std::uint32_t offset;
    std::uint32_t size;
};

class ResourceContainerReader {
public:
    // Takes the bytes of a container. False with ERROR_BAD_EXE_FORMAT when
    // they are not one: another magic, an index or entry outside the bytes,
    // misaligned data, or a (type, id) given twice.
    bool Parse(std::vector<std::uint8_t> containerBytes);

    const std::vector<ResourceEntry>& Entries() const { return entries; }
    // The first byte of an entry's data; valid as long as this reader.
    const std::uint8_t* Data(const ResourceEntry& entry) const { return bytes.data() + entry.offset; }
    // Null with ERROR_RESOURCE_TYPE_NOT_FOUND when no entry has the type,
    // ERROR_RESOURCE_NAME_NOT_FOUND when the type lacks the id.
    const ResourceEntry* Find(std::uint32_t type, std::uint32_t id) const;

private:
    std::vector<std::uint8_t> bytes;
    std::vector<ResourceEntry> entries;
};

class ResourceContainerWriter {
public:
    // False when an entry (type, id) was added before.
    bool Add(std::uint32_t type, std::uint32_t id, std::vector<std::uint8_t> data);
    // An RT_STRING entry: the text as UTF-16LE with its terminating null.
    bool AddString(std::uint32_t id, std::wstring_view text);

    // The container, entries in ascending (type, id) order.
    // REQUIRES: the entries add up to less than 4 GiB.
    std::vector<std::uint8_t> Build() const;

private:
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint8_t>> resources;
};
