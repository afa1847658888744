// FilesToPrepare: a backup run's list of files to prepare, in the run's
// order. A large first backup lists hundreds of thousands of files, and
// the run's history details already hold each of their names as a name key
// (runtime/text/name_key.h): the list holds views of those keys, 8 bytes a
// file, and makes a name again each time it is read.
//
// Thread-safety: the run fills the list, then the preparation thread alone
// reads it.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

class FilesToPrepare {
public:
    FilesToPrepare() = default;
    // REQUIRES: each key, and the bytes it views, outlive the list.
    explicit FilesToPrepare(std::vector<const std::string_view*> keys) : keys(std::move(keys)) {}

    // Appends: the list keeps the order of its names.
    // REQUIRES: the key, and the bytes it views, outlive the list.
    void Add(const std::string_view& key) { keys.push_back(&key); }

    std::size_t size() const { return keys.size(); }
    bool empty() const { return keys.empty(); }
    wxString operator[](std::size_t index) const;

private:
    std::vector<const std::string_view*> keys;
};
