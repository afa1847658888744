// The details of a backup run by exact (case-sensitive) file name, kept
// until the run's history is saved: one per file to send, so a large first
// backup holds hundreds of thousands. Each name is held once, as its name
// key (runtime/text/name_key.h); keys sort as the names do, so the details
// are saved in the names' order, sorted only then.
//
// The details are made while the reconciliation builds and drops lists many
// times their size; made from the heap one by one, they would be spread
// among those lists' memory and keep it from going back to the system.
// They come from blocks of their own instead, which go all at once with
// the details (an erased detail's memory is not reused: files rarely
// vanish in a run), with a hash index of their numbers: about 75 bytes a
// detail beside its name, where an ordered map's node took 96.
//
// A name's key stays where it is while the details live, its name erased
// or not, so that the run's list of files to prepare holds views of these
// keys rather than copies.
//
// Thread-safety: look-ups, insertions and erasures may come from several
// threads at once (the preparation erases a vanished file's detail while
// the sender looks up others); a detail found stays valid until its own
// name is erased. Walking them is for one thread once the others are done.
#pragma once

#include "runtime/text/block_list.h"
#include "runtime/text/block_memory.h"
#include "runtime/text/name_key_index.h"
#include "stores/state/history_file_detail.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

class HistoryDetails {
public:
    struct Entry {
        std::string_view key;
        HistoryFileDetail detail;
    };

    HistoryDetails() = default;
    HistoryDetails(const HistoryDetails&) = delete;
    HistoryDetails& operator=(const HistoryDetails&) = delete;

    HistoryFileDetail& operator[](const wxString& name);
    // Sets the name's detail. The details' own key of the name, valid
    // while the details live.
    const std::string_view& Set(const wxString& name, const HistoryFileDetail& detail);
    // The same by the name's key (name_key.h), for a caller that holds it.
    const std::string_view& SetByKey(std::string_view key, const HistoryFileDetail& detail);
    // Throws std::out_of_range when the name has no detail.
    HistoryFileDetail& at(const wxString& name);
    // Null when the name has no detail.
    HistoryFileDetail* find(const wxString& name);
    const HistoryFileDetail* find(const wxString& name) const;
    bool contains(const wxString& name) const { return find(name) != nullptr; }
    std::size_t erase(const wxString& name);
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    // The details in their names' order, as the history saves them.
    std::vector<const Entry*> InNameOrder() const;

private:
    // The key's entry, made when it has none.
    Entry& EntryOf(std::string_view key);
    auto KeyOf() const
    {
        return [this](std::uint32_t entry) { return entries[entry].key; };
    }
    // REQUIRES: structure held. The entry, or NameKeyIndex::kNone.
    std::uint32_t FindLocked(std::string_view key) const { return index.Find(key, KeyOf()); }

    mutable std::mutex structure;
    BlockMemory keys;
    // An erased detail's entry stays, out of the index.
    BlockList<Entry> entries;
    NameKeyIndex index;
};
