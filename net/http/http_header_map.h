// Header fields of an HTTP request or reply: each name with the list of its
// values in arrival order. Names compare and hash without regard to case.
#pragma once

#include "runtime/text/hash_string.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <unordered_map>

struct HttpHeaderNameHash {
    size_t operator()(const wxString& name) const { return HashStringNoCase(name); }
};

struct HttpHeaderNameEqual {
    bool operator()(const wxString& left, const wxString& right) const { return left.CmpNoCase(right) == 0; }
};

class HttpHeaderMap {
public:
    // Adds one value to the name's list (a received header line).
    void Add(const wxString& name, const wxString& value);
    // Replaces every value of the name with this one (a request header).
    void Set(const wxString& name, const wxString& value);
    void Remove(const wxString& name);
    void Clear() { fields.clear(); }

    bool Has(const wxString& name) const { return fields.find(name) != fields.end(); }
    // The first value; empty text when the name is absent.
    wxString GetFirst(const wxString& name) const;
    // Every value of the name; empty when absent.
    const wxArrayString& GetAll(const wxString& name) const;

    using Fields = std::unordered_map<wxString, wxArrayString, HttpHeaderNameHash, HttpHeaderNameEqual>;
    // No particular order.
    const Fields& All() const { return fields; }

private:
    Fields fields;
};
