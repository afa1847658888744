#include "runtime/text/name_key.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// A code unit of n continuation bytes carries 6 + 5n bits (n = 1..5), as
// in UTF-8; n = 6 (lead 0xFE) carries the rest of the 32 bits. Longer
// forms have greater lead bytes, so byte order is the code units' order.
void AppendNameKey(const wxString& name, std::string& key)
{
    const wchar_t* text = name.wc_str();
    const std::size_t length = name.length();
    // Most names are ASCII up to their end: those units go in one pass,
    // not a growth check each.
    const std::size_t start = key.size();
    key.resize(start + length);
    std::size_t index = 0;
    for (; index < length && std::uint32_t(text[index]) < 0x80; ++index)
        key[start + index] = char(text[index]);
    key.resize(start + index);
    for (; index < length; ++index) {
        const auto value = std::uint64_t(std::uint32_t(text[index]));
        if (value < 0x80) {
            key += char(value);
            continue;
        }
        int extra = 1;
        while (extra < 6 && (value >> (6 + 5 * extra)) != 0)
            ++extra;
        key += char((0xFF << (7 - extra)) | (value >> (6 * extra)));
        for (int shift = 6 * (extra - 1); shift >= 0; shift -= 6)
            key += char(0x80 | ((value >> shift) & 0x3F));
    }
}

} // namespace

std::string_view LookupNameKey(const wxString& name)
{
    thread_local std::string key;
    key.clear();
    AppendNameKey(name, key);
    return key;
}

std::string_view CopyNameKey(std::string_view key, std::pmr::memory_resource& memory)
{
    char* bytes = static_cast<char*>(memory.allocate(key.size(), 1));
    std::copy(key.begin(), key.end(), bytes);
    return std::string_view(bytes, key.size());
}

wxString NameOfKey(std::string_view key)
{
    // Reused by the thread: the wxString is then the only allocation.
    thread_local std::wstring name;
    name.clear();
    for (std::size_t pos = 0; pos < key.size();) {
        const auto lead = static_cast<unsigned char>(key[pos++]);
        int ones = 0;
        while (ones < 7 && (lead & (0x80 >> ones)))
            ++ones;
        std::uint64_t value = lead & (0x7F >> ones);
        for (int extra = ones - 1; extra > 0 && pos < key.size(); --extra)
            value = (value << 6) | (static_cast<unsigned char>(key[pos++]) & 0x3F);
        name += wchar_t(std::uint32_t(value));
    }
    return wxString(name);
}
