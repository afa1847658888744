// NameKeyIndex: the hash index of a list of name keys (name_key.h) that
// holds its entries itself (block_list.h), for the lists of a run's names.
// A slot holds an entry's 32-bit number and 32 bits of its key's hash:
// about 14 bytes an entry at the index's load, where a standard hash set's
// node takes 32 and its bucket 8; a probe passes other keys by their hash
// bits without reading them. Those bits also pick the entry's home slot,
// so that growing the index and closing an erasure's gap read no key:
// hashing a run's long paths again took a sixth of its reconciliation.
// The list gives an entry's key by its number (keyOf) for a look-up's
// comparison. Open addressing with linear probing; an erasure moves the
// entries after it back, so no slot stays marked and look-ups never slow
// down.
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
        return slot == slots.size() ? kNone : EntryOf(slots[slot]);
    }

    // REQUIRES: no entry has the key.
    void Insert(std::string_view key, std::uint32_t entry)
    {
        // At most three quarters full, so that a look-up probes few slots.
        if (4 * (count + 1) > 3 * slots.size())
            Rehash(std::max<std::size_t>(16, 2 * slots.size()));
        Place(TagOf(Hash(key)) | entry);
        ++count;
    }

    // The erased entry, or kNone.
    template <class KeyOf>
    std::uint32_t Erase(std::string_view key, const KeyOf& keyOf)
    {
        std::size_t hole = FindSlot(key, keyOf);
        if (hole == slots.size())
            return kNone;
        const std::uint32_t erased = EntryOf(slots[hole]);
        // An entry after the hole moves into it unless its home lies
        // between the hole and itself.
        for (std::size_t slot = (hole + 1) & Mask(); slots[slot] != kFree; slot = (slot + 1) & Mask()) {
            const std::size_t home = HomeOf(slots[slot]);
            if (((slot - home) & Mask()) >= ((slot - hole) & Mask())) {
                slots[hole] = slots[slot];
                hole = slot;
            }
        }
        slots[hole] = kFree;
        --count;
        return erased;
    }

    // Room for count entries in all without a rehash.
    void Reserve(std::size_t entries)
    {
        std::size_t size = std::max<std::size_t>(16, slots.size());
        while (4 * entries > 3 * size)
            size *= 2;
        if (size != slots.size())
            Rehash(size);
    }

    std::size_t size() const { return count; }
    // Calls visit with every entry, in no order.
    template <class Visit>
    void ForEach(const Visit& visit) const
    {
        for (const std::uint64_t slot : slots)
            if (slot != kFree)
                visit(EntryOf(slot));
    }

private:
    // The slot of the entry with the key, or Slots().size().
    template <class KeyOf>
    std::size_t FindSlot(std::string_view key, const KeyOf& keyOf) const
    {
        if (slots.empty())
            return 0;
        const std::uint64_t tag = TagOf(Hash(key));
        std::size_t slot = HomeOf(tag);
        for (; slots[slot] != kFree; slot = (slot + 1) & Mask()) {
            if ((slots[slot] & kTagBits) == tag && keyOf(EntryOf(slots[slot])) == key)
                return slot;
        }
        return slots.size();
    }

    static constexpr std::uint64_t kFree = ~std::uint64_t(0);
    static constexpr std::uint64_t kTagBits = ~std::uint64_t(0) << 32;
    static std::size_t Hash(std::string_view key) { return std::hash<std::string_view>()(key); }
    // The hash's high half, kept in the slot.
    static std::uint64_t TagOf(std::size_t hash) { return std::uint64_t(hash) & kTagBits; }
    static std::uint32_t EntryOf(std::uint64_t slot) { return static_cast<std::uint32_t>(slot); }
    std::size_t Mask() const { return slots.size() - 1; }
    // A slot's or a tag's home: the index has at most 2^32 slots.
    std::size_t HomeOf(std::uint64_t slot) const { return std::size_t(slot >> 32) & Mask(); }

    void Place(std::uint64_t filled)
    {
        std::size_t slot = HomeOf(filled);
        while (slots[slot] != kFree)
            slot = (slot + 1) & Mask();
        slots[slot] = filled;
    }

    void Rehash(std::size_t size)
    {
        std::vector<std::uint64_t> old(size, kFree);
        old.swap(slots);
        for (const std::uint64_t slot : old)
            if (slot != kFree)
                Place(slot);
    }

    // A power of two in size, or empty.
    std::vector<std::uint64_t> slots;
    std::size_t count = 0;
};
