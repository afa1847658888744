#include "stores/state/history_details.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

// A code unit of n continuation bytes carries 6 + 5n bits (n = 1..5), as
// in UTF-8; n = 6 (lead 0xFE) carries the rest of the 32 bits. Longer
// forms have greater lead bytes, so byte order is the code units' order
// (taken unsigned: wide names order a unit past 0x7FFFFFFF first, but no
// file name holds one).
std::string HistoryDetails::KeyOf(const wxString& name)
{
    std::string key;
    key.reserve(name.length());
    const wchar_t* text = name.wc_str();
    for (std::size_t index = 0; index < name.length(); ++index) {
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
    return key;
}

wxString HistoryDetails::NameOf(std::string_view key)
{
    std::wstring name;
    name.reserve(key.size());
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

HistoryDetails::iterator HistoryDetails::find(const wxString& name)
{
    const std::string key = KeyOf(name);
    std::lock_guard lock(structure);
    return details.find(std::string_view(key));
}

HistoryDetails::const_iterator HistoryDetails::find(const wxString& name) const
{
    const std::string key = KeyOf(name);
    std::lock_guard lock(structure);
    return details.find(std::string_view(key));
}

HistoryFileDetail& HistoryDetails::operator[](const wxString& name)
{
    const std::string key = KeyOf(name);
    std::lock_guard lock(structure);
    auto found = details.find(std::string_view(key));
    if (found == details.end()) {
        char* bytes = static_cast<char*>(memory.allocate(key.size(), 1));
        std::copy(key.begin(), key.end(), bytes);
        found = details.emplace(std::string_view(bytes, key.size()), HistoryFileDetail()).first;
    }
    return found->second;
}

HistoryFileDetail& HistoryDetails::at(const wxString& name)
{
    const auto found = find(name);
    if (found == details.end())
        throw std::out_of_range("no history detail for the name");
    return found->second;
}

std::size_t HistoryDetails::erase(const wxString& name)
{
    const std::string key = KeyOf(name);
    std::lock_guard lock(structure);
    const auto found = details.find(std::string_view(key));
    if (found == details.end())
        return 0;
    details.erase(found);
    return 1;
}
