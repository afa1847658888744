// The tables of conf.dat that this program knows and the columns each has
// in the current layout, row ids first: what the server configuration
// merge copies, and what tells a file of a newer program's layout.
//
// Thread-safety: constant data.
#pragma once

#include <wx/string.h>

struct ConfigTable {
    const char* name;
    const char* columns; // comma-separated, as a select list
    int count;
};

extern const ConfigTable kConfigTables[6];

// Whether a column of the named table is one this program's layouts have
// or had (the old sets layout's "id" among them).
bool IsKnownConfigColumn(const wxString& table, const wxString& column);
