// A wxArrayString from a braced list of literals, for test inputs.
#pragma once

#include <wx/arrstr.h>

#include <initializer_list>

inline wxArrayString StringList(std::initializer_list<const wchar_t*> items)
{
    wxArrayString list;
    for (const wchar_t* item : items)
        list.Add(item);
    return list;
}

// Narrow literals are UTF-8, whatever the process locale.
inline wxArrayString StringList(std::initializer_list<const char*> items)
{
    wxArrayString list;
    for (const char* item : items)
        list.Add(wxString::FromUTF8(item));
    return list;
}
