// The details of a backup run by exact (case-sensitive) file name, kept
// until the run's history is saved: one per file to send, so a large first
// backup holds hundreds of thousands. Each name is held once, as its key:
// UTF-8 extended to every wchar_t value, so that no name is altered or
// taken for another, at about a quarter of the wide name's size. Keys sort
// as the names do, so the details are saved in the same order.
//
// Thread-safety: none; the run hands it from thread to thread.
#pragma once

#include "stores/state/history_file_detail.h"

#include <wx/string.h>

#include <cstddef>
#include <map>
#include <string>

class HistoryDetails {
public:
    using Map = std::map<std::string, HistoryFileDetail>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    // The name a key stands for.
    static wxString NameOf(const std::string& key);

    HistoryFileDetail& operator[](const wxString& name) { return details[KeyOf(name)]; }
    HistoryFileDetail& at(const wxString& name) { return details.at(KeyOf(name)); }
    iterator find(const wxString& name) { return details.find(KeyOf(name)); }
    const_iterator find(const wxString& name) const { return details.find(KeyOf(name)); }
    bool contains(const wxString& name) const { return details.contains(KeyOf(name)); }
    std::size_t erase(const wxString& name) { return details.erase(KeyOf(name)); }
    std::size_t size() const { return details.size(); }
    bool empty() const { return details.empty(); }

    iterator begin() { return details.begin(); }
    iterator end() { return details.end(); }
    const_iterator begin() const { return details.begin(); }
    const_iterator end() const { return details.end(); }

private:
    static std::string KeyOf(const wxString& name);

    Map details;
};
