// Literal text inside an SQLite GLOB pattern. GLOB has no escape character:
// each of its metacharacters "*", "?" and "[" is written as a bracket
// expression holding only itself ("[*]", "[?]", "[[]"); "]" outside a
// bracket expression is already literal. Paths from the file system and
// share paths go through it before a wildcard is added to them.
//
// Thread-safety: safe from any thread; keeps no state.
#pragma once

#include <wx/string.h>

wxString EscapeGlobPattern(const wxString& text);
