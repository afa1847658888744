/*
 * Keeps each name's key bytes in memory blocks, a view of them in a list and the view's number in
 * a hash index. A name given as a wxString first becomes a key in the thread's reused buffer, so
 * insertKey copies the key before storing it. Erasing takes the number out of the index and leaves
 * the list as it is; iteration walks the list and passes over the marked numbers, while size asks
 * the index.
 */
#include "runtime/text/name_key_set.h"

#include "runtime/text/block_list.h"
#include "runtime/text/block_memory.h"
#include "runtime/text/name_key.h"
#include "runtime/text/name_key_index.h"

#include <vector>

struct NameKeySet::Store {
    auto KeyOf() const
    {
        return [this](std::uint32_t entry) { return entries[entry]; };
    }
    std::uint32_t Find(std::string_view key) const { return index.Find(key, KeyOf()); }

    // The marks may be fewer than the entries: names added since the last erasure lie past their
    // end and count as present.
    bool Erased(std::uint32_t entry) const { return entry < erased.size() && erased[entry]; }

    BlockMemory memory;
    // An erased name's view stays, out of the index, and is marked here
    // (sized at the first erasure).
    BlockList<std::string_view> entries;
    std::vector<bool> erased;
    NameKeyIndex index;
};

NameKeySet::const_iterator::const_iterator(const Store* store, std::uint32_t entry) : store(store), entry(entry)
{
    // Skipping here lets begin and ++ pass over erased entries without a check of their own.
    while (this->entry < store->entries.size() && store->Erased(this->entry))
        ++this->entry;
}

NameKeySet::const_iterator::reference NameKeySet::const_iterator::operator*() const
{
    return store->entries[entry];
}

NameKeySet::const_iterator& NameKeySet::const_iterator::operator++()
{
    return *this = const_iterator(store, entry + 1);
}

NameKeySet::NameKeySet() : store(std::make_unique<Store>())
{
}

NameKeySet::NameKeySet(std::initializer_list<wxString> names) : NameKeySet()
{
    for (const wxString& name : names)
        insert(name);
}

NameKeySet::NameKeySet(NameKeySet&& other) noexcept = default;
NameKeySet& NameKeySet::operator=(NameKeySet&& other) noexcept = default;
NameKeySet::~NameKeySet() = default;

bool NameKeySet::insert(const wxString& name)
{
    return insertKey(LookupNameKey(name));
}

bool NameKeySet::insertKey(std::string_view key)
{
    if (store->Find(key) != NameKeyIndex::kNone)
        return false;
    // A name erased and added again gets a new number: after a, b, c and the erasure of b, adding
    // b gives it 3, not 1, and it comes last.
    store->index.Insert(key, store->entries.Add(CopyNameKey(key, store->memory)));
    return true;
}

std::size_t NameKeySet::erase(const wxString& name)
{
    const std::uint32_t entry = store->index.Erase(LookupNameKey(name), store->KeyOf());
    if (entry == NameKeyIndex::kNone)
        return 0;
    // Growing keeps the earlier marks and adds unset ones for the names that came since.
    store->erased.resize(store->entries.size());
    store->erased[entry] = true;
    return 1;
}

NameKeySet::const_iterator NameKeySet::find(const wxString& name) const
{
    return findKey(LookupNameKey(name));
}

NameKeySet::const_iterator NameKeySet::findKey(std::string_view key) const
{
    const std::uint32_t found = store->Find(key);
    return found == NameKeyIndex::kNone ? end() : const_iterator(store.get(), found);
}

void NameKeySet::reserve(std::size_t count)
{
    store->index.Reserve(count);
}

std::size_t NameKeySet::size() const
{
    return store->index.size();
}

std::size_t NameKeySet::NumberCount() const
{
    return store->entries.size();
}

NameKeySet::const_iterator NameKeySet::begin() const
{
    return const_iterator(store.get(), 0);
}

NameKeySet::const_iterator NameKeySet::end() const
{
    return const_iterator(store.get(), store->entries.size());
}

bool NameKeySet::operator==(const NameKeySet& other) const
{
    if (size() != other.size())
        return false;
    // As the sizes are equal and names are unique, one direction is enough; order and numbers play
    // no part.
    for (const std::string_view& key : *this)
        if (other.store->Find(key) == NameKeyIndex::kNone)
            return false;
    return true;
}
