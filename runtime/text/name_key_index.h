// NameKeyIndex: the hash index of a list of name keys (name_key.h) that
// holds its entries itself (block_list.h), for the lists of a run's names.
// A slot holds an entry's 32-bit number: about 7 bytes an entry at the
// index's load, where a standard hash set's node takes 32 and its bucket
// 8. The list gives an entry's key by its number (keyOf). Open addressing
// with linear probing; an erasure moves the entries after it back, so no
// slot stays marked and look-ups never slow down.
//
// Thread-safety: none; the list's own lock covers its index.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class NameKeyIndex {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    // The entry with the key, or kNone.
    template <class KeyOf>
    std::uint32_t Find(std::string_view key, const KeyOf& keyOf) const
    {
        const std::size_t slot = FindSlot(key, keyOf);
        return slot == slots.size() ? kNone : slots[slot];
    }

    // REQUIRES: no entry has the key.
    template <class KeyOf>
    void Insert(std::string_view key, std::uint32_t entry, const KeyOf& keyOf)
    {
        // At most three quarters full, so that a look-up probes few slots.
        if (4 * (count + 1) > 3 * slots.size())
            Rehash(std::max<std::size_t>(16, 2 * slots.size()), keyOf);
        Place(key, entry);
        ++count;
    }

    // The erased entry, or kNone.
    template <class KeyOf>
    std::uint32_t Erase(std::string_view key, const KeyOf& keyOf)
    {
        std::size_t hole = FindSlot(key, keyOf);
        if (hole == slots.size())
            return kNone;
        const std::uint32_t erased = slots[hole];
        // An entry after the hole moves into it unless its home lies
        // between the hole and itself.
        for (std::size_t slot = (hole + 1) & Mask(); slots[slot] != kNone; slot = (slot + 1) & Mask()) {
            const std::size_t home = Home(keyOf(slots[slot]));
            if (((slot - home) & Mask()) >= ((slot - hole) & Mask())) {
                slots[hole] = slots[slot];
                hole = slot;
            }
        }
        slots[hole] = kNone;
        --count;
        return erased;
    }

    // Room for count entries in all without a rehash.
    template <class KeyOf>
    void Reserve(std::size_t entries, const KeyOf& keyOf)
    {
        std::size_t size = std::max<std::size_t>(16, slots.size());
        while (4 * entries > 3 * size)
            size *= 2;
        if (size != slots.size())
            Rehash(size, keyOf);
    }

    std::size_t size() const { return count; }
    // Every slot, kNone where free: a walk over the entries, in no order.
    const std::vector<std::uint32_t>& Slots() const { return slots; }

private:
    // The slot of the entry with the key, or Slots().size().
    template <class KeyOf>
    std::size_t FindSlot(std::string_view key, const KeyOf& keyOf) const
    {
        if (slots.empty())
            return 0;
        std::size_t slot = Home(key);
        while (slots[slot] != kNone && keyOf(slots[slot]) != key)
            slot = (slot + 1) & Mask();
        return slots[slot] == kNone ? slots.size() : slot;
    }

    std::size_t Mask() const { return slots.size() - 1; }
    std::size_t Home(std::string_view key) const { return std::hash<std::string_view>()(key) & Mask(); }

    void Place(std::string_view key, std::uint32_t entry)
    {
        std::size_t slot = Home(key);
        while (slots[slot] != kNone)
            slot = (slot + 1) & Mask();
        slots[slot] = entry;
    }

    template <class KeyOf>
    void Rehash(std::size_t size, const KeyOf& keyOf)
    {
        std::vector<std::uint32_t> old(size, kNone);
        old.swap(slots);
        for (const std::uint32_t entry : old)
            if (entry != kNone)
                Place(keyOf(entry), entry);
    }

    // A power of two in size, or empty.
    std::vector<std::uint32_t> slots;
    std::size_t count = 0;
};
