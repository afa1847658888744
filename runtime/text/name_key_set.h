// NameKeySet: a set of exact (case-sensitive) file names for a backup run's
// file set, which holds every path the run looks at: hundreds of thousands
// in a large first backup. Each name is held once as its name key
// (name_key.h), in blocks of their own, with the hash set's nodes: about a
// third of what a set of wxStrings takes. Names are looked up and added as
// wxStrings; iterating gives the keys, and a caller makes a key's name with
// NameOfKey when it needs one. An entry's address stays while the set
// lives, as a node-based set's does; an erased entry's memory is not
// reused (few names leave a run's set).
//
// Thread-safety: none; a set belongs to one thread at a time.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <string_view>
#include <unordered_set>

class NameKeySet {
    struct Store;

public:
    using Keys = std::pmr::unordered_set<std::string_view>;
    using const_iterator = Keys::const_iterator;

    NameKeySet();
    NameKeySet(std::initializer_list<wxString> names);
    // A set moved from may only be assigned to or destroyed.
    NameKeySet(NameKeySet&& other) noexcept;
    NameKeySet& operator=(NameKeySet&& other) noexcept;
    NameKeySet(const NameKeySet&) = delete;
    NameKeySet& operator=(const NameKeySet&) = delete;
    ~NameKeySet();

    // True when the name was not in the set yet.
    bool insert(const wxString& name);
    std::size_t erase(const wxString& name);
    const_iterator find(const wxString& name) const;
    std::size_t count(const wxString& name) const { return find(name) != end(); }
    // Room for count names in all, without a rehash.
    void reserve(std::size_t count);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const_iterator begin() const;
    const_iterator end() const;

    // The same names.
    bool operator==(const NameKeySet& other) const;

private:
    std::unique_ptr<Store> store;
};
