// The details of a backup run by exact (case-sensitive) file name, kept
// until the run's history is saved: one per file to send, so a large first
// backup holds hundreds of thousands. Each name is held once, as its name
// key (runtime/text/name_key.h); keys sort as the names do, so the details
// are saved in the same order.
//
// The details are made while the reconciliation builds and drops lists many
// times their size; made from the heap, they would be spread among those
// lists' memory and keep it from going back to the system. They come from
// blocks of their own instead, which go all at once with the details (an
// erased detail's memory is not reused: files rarely vanish in a run). A
// key is a view of its bytes in those blocks: a string would add its
// allocator and a buffer rounded past its small-string room.
//
// Thread-safety: look-ups, insertions and erasures may come from several
// threads at once (the preparation erases a vanished file's detail while
// the sender looks up others); a detail found stays valid until its own
// name is erased. Iterating is for one thread once the others are done.
#pragma once

#include "stores/state/history_file_detail.h"

#include <wx/string.h>

#include <cstddef>
#include <map>
#include <memory_resource>
#include <mutex>
#include <string>
#include <string_view>

class HistoryDetails {
public:
    using Map = std::pmr::map<std::string_view, HistoryFileDetail, std::less<>>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    HistoryDetails() = default;
    HistoryDetails(const HistoryDetails&) = delete;
    HistoryDetails& operator=(const HistoryDetails&) = delete;

    HistoryFileDetail& operator[](const wxString& name);
    // Throws std::out_of_range when the name has no detail.
    HistoryFileDetail& at(const wxString& name);
    iterator find(const wxString& name);
    const_iterator find(const wxString& name) const;
    bool contains(const wxString& name) const { return find(name) != details.end(); }
    std::size_t erase(const wxString& name);
    std::size_t size() const { return details.size(); }
    bool empty() const { return details.empty(); }

    iterator begin() { return details.begin(); }
    iterator end() { return details.end(); }
    const_iterator begin() const { return details.begin(); }
    const_iterator end() const { return details.end(); }

private:
    mutable std::mutex structure;
    std::pmr::monotonic_buffer_resource memory;
    Map details{&memory};
};
