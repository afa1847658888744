// NameKeySet: a set of exact (case-sensitive) file names for a backup run's
// file set, which holds every path the run looks at: hundreds of thousands
// in a large first backup. Each name is held once as its name key
// (name_key.h), in blocks of their own, with a view of it in a list of
// views and the view's number in a hash index: about 33 bytes beside the
// name, where a standard hash set's node and bucket took 40 and more.
// Names are looked up and added as wxStrings; iterating gives the keys in
// the order they came, and a caller makes a key's name with NameOfKey when
// it needs one. An entry's address stays while the set lives, as a
// node-based set's does; an erased entry's memory is not reused (few names
// leave a run's set).
//
// Thread-safety: none; a set belongs to one thread at a time.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>

class NameKeySet {
    struct Store;

public:
    // Walks the names in the order they came; a change of the set ends
    // the walk.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view*;
        using reference = const std::string_view&;

        const_iterator() = default;
        reference operator*() const;
        pointer operator->() const { return &**this; }
        const_iterator& operator++();
        const_iterator operator++(int)
        {
            const const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return entry == other.entry; }
        // The entry's number: 0, 1, ... in the order the names came, kept
        // while the set lives and below the set's NumberCount().
        std::uint32_t Number() const { return entry; }

    private:
        friend class NameKeySet;
        // The first entry left from this one on.
        const_iterator(const Store* store, std::uint32_t entry);

        const Store* store = nullptr;
        std::uint32_t entry = 0;
    };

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
    // The same by key, for names read as bytes (a database's UTF-8 is
    // the key of every name a wxString holds).
    bool insertKey(std::string_view key);
    const_iterator findKey(std::string_view key) const;
    // Room for count names in all, without a rehash.
    void reserve(std::size_t count);

    std::size_t size() const;
    // The names ever added, erased ones included: the bound of the numbers.
    std::size_t NumberCount() const;
    bool empty() const { return size() == 0; }
    const_iterator begin() const;
    const_iterator end() const;

    // The same names.
    bool operator==(const NameKeySet& other) const;

private:
    std::unique_ptr<Store> store;
};
