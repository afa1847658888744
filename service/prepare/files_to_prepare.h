// FilesToPrepare: a backup run's list of files to prepare, in the run's
// order. A large first backup lists hundreds of thousands of files, so the
// list holds each name once as its name key (runtime/text/name_key.h), all
// in one buffer, at about a fifth of a wxString's size; a name is made
// again each time it is read.
//
// Thread-safety: the run fills the list, then the preparation thread alone
// reads it.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class FilesToPrepare {
public:
    // Appends: the list keeps the order of its names.
    void Add(const wxString& name);
    // Add of the name the key stands for.
    void AddKey(std::string_view key);
    // Room for count more names of about the given characters in all.
    void Reserve(std::size_t count, std::size_t characters);

    std::size_t size() const { return ends.size(); }
    bool empty() const { return ends.empty(); }
    wxString operator[](std::size_t index) const;

private:
    std::string keys;
    // Where each name's key ends in keys.
    std::vector<std::size_t> ends;
};
