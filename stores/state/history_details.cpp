#include "stores/state/history_details.h"

#include "runtime/text/name_key.h"

#include <stdexcept>

HistoryDetails::iterator HistoryDetails::find(const wxString& name)
{
    const std::string_view key = LookupNameKey(name);
    std::lock_guard lock(structure);
    return details.find(key);
}

HistoryDetails::const_iterator HistoryDetails::find(const wxString& name) const
{
    const std::string_view key = LookupNameKey(name);
    std::lock_guard lock(structure);
    return details.find(key);
}

HistoryFileDetail& HistoryDetails::operator[](const wxString& name)
{
    const std::string_view key = LookupNameKey(name);
    std::lock_guard lock(structure);
    auto found = details.find(key);
    if (found == details.end())
        found = details.emplace(CopyNameKey(key, memory), HistoryFileDetail()).first;
    return found->second;
}

HistoryFileDetail& HistoryDetails::at(const wxString& name)
{
    const auto found = find(name);
    if (found == details.end())
        throw std::out_of_range("no history detail for the name");
    return found->second;
}

std::size_t HistoryDetails::erase(const wxString& name)
{
    const std::string_view key = LookupNameKey(name);
    std::lock_guard lock(structure);
    const auto found = details.find(key);
    if (found == details.end())
        return 0;
    details.erase(found);
    return 1;
}
