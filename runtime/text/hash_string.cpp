/*
 * Lower-cases the text, feeds it to AddUnit one 16-bit unit at a time and mixes the sum once more
 * at the end.
 */
#include "runtime/text/hash_string.h"

namespace {

void AddUnit(std::uint32_t& hash, std::uint16_t unit)
{
    hash += unit;
    hash += hash << 10;
    hash ^= hash >> 6;
}

} // namespace

std::uint32_t HashStringNoCase(const wxString& text)
{
    std::uint32_t hash = 0;
    for (const wxUniChar c : text.Lower()) {
        std::uint32_t value = c.GetValue();
        if (value == 0)
            break;
        if (value > 0xFFFF) {
            // Outside the basic plane a character is a surrogate pair.
            value -= 0x10000;
            // U+1F600 leaves 0xF600 after the subtraction, so it is hashed as 0xD83D and then
            // 0xDE00.
            AddUnit(hash, std::uint16_t(0xD800 + (value >> 10)));
            AddUnit(hash, std::uint16_t(0xDC00 + (value & 0x3FF)));
        } else {
            AddUnit(hash, std::uint16_t(value));
        }
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    hash += hash << 15;
    return hash;
}
