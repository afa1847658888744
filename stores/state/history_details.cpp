/*
 * Keeps details by name in three parts: the key bytes, a list of entries that only grows, and a
 * hash index from key to entry number. Each look-up turns the name into its key first and holds
 * the lock just for the index and the list. EntryOf is the one place that adds an entry; the
 * setters go through it.
 */
#include "stores/state/history_details.h"

#include "runtime/text/name_key.h"

#include <algorithm>
#include <stdexcept>

HistoryFileDetail* HistoryDetails::find(const wxString& name)
{
    const std::string_view key = LookupNameKey(name);
    std::lock_guard lock(structure);
    const std::uint32_t found = FindLocked(key);
    return found == NameKeyIndex::kNone ? nullptr : &entries[found].detail;
}

const HistoryFileDetail* HistoryDetails::find(const wxString& name) const
{
    const std::string_view key = LookupNameKey(name);
    std::lock_guard lock(structure);
    const std::uint32_t found = FindLocked(key);
    return found == NameKeyIndex::kNone ? nullptr : &entries[found].detail;
}

HistoryDetails::Entry& HistoryDetails::EntryOf(std::string_view key)
{
    std::lock_guard lock(structure);
    std::uint32_t entry = FindLocked(key);
    if (entry == NameKeyIndex::kNone) {
        // The entry views the copy in keys, so the caller's key need not outlive the call.
        entry = entries.Add(Entry{CopyNameKey(key, keys), HistoryFileDetail()});
        index.Insert(key, entry);
    }
    return entries[entry];
}

HistoryFileDetail& HistoryDetails::operator[](const wxString& name)
{
    return EntryOf(LookupNameKey(name)).detail;
}

const std::string_view& HistoryDetails::Set(const wxString& name, const HistoryFileDetail& detail)
{
    return SetByKey(LookupNameKey(name), detail);
}

const std::string_view& HistoryDetails::SetByKey(std::string_view key, const HistoryFileDetail& detail)
{
    Entry& entry = EntryOf(key);
    // The lock is already released here: it covers finding the entry, not writing its detail.
    entry.detail = detail;
    return entry.key;
}

HistoryFileDetail& HistoryDetails::at(const wxString& name)
{
    HistoryFileDetail* found = find(name);
    if (!found)
        throw std::out_of_range("no history detail for the name");
    return *found;
}

std::size_t HistoryDetails::erase(const wxString& name)
{
    const std::string_view key = LookupNameKey(name);
    std::lock_guard lock(structure);
    // Only the index forgets the name, so keys handed out by Set stay readable; setting the name
    // again makes a new entry.
    return index.Erase(key, KeyOf()) == NameKeyIndex::kNone ? 0 : 1;
}

std::size_t HistoryDetails::size() const
{
    std::lock_guard lock(structure);
    return index.size();
}

std::vector<const HistoryDetails::Entry*> HistoryDetails::InNameOrder() const
{
    std::lock_guard lock(structure);
    std::vector<const Entry*> ordered;
    ordered.reserve(index.size());
    // Walking the index rather than the entries leaves erased names out.
    index.ForEach([&](std::uint32_t entry) { ordered.push_back(&entries[entry]); });
    std::sort(ordered.begin(), ordered.end(),
              [](const Entry* left, const Entry* right) { return left->key < right->key; });
    return ordered;
}
