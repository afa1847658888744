/*
 * Keeps each header name's values as a list in a hash map; writing creates a missing entry,
 * reading leaves the map as it is.
 */
#include "net/http/http_header_map.h"

void HttpHeaderMap::Add(const wxString& name, const wxString& value)
{
    fields[name].Add(value);
}

void HttpHeaderMap::Set(const wxString& name, const wxString& value)
{
    wxArrayString& values = fields[name];
    values.Clear();
    values.Add(value);
}

void HttpHeaderMap::Remove(const wxString& name)
{
    fields.erase(name);
}

wxString HttpHeaderMap::GetFirst(const wxString& name) const
{
    const auto found = fields.find(name);
    return found == fields.end() || found->second.IsEmpty() ? wxString() : found->second[0];
}

const wxArrayString& HttpHeaderMap::GetAll(const wxString& name) const
{
    // Shared by every lookup that misses, so the returned reference outlives the call.
    static const wxArrayString none;
    const auto found = fields.find(name);
    return found == fields.end() ? none : found->second;
}
