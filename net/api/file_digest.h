// The SHA-1 of a file's contents, with which a downloaded update is checked
// against the hash the servers named.
//
// Thread-safety: keeps no state.
#pragma once

#include <wx/string.h>

// 40 lower-case hex digits; empty when the file cannot be read.
wxString ComputeFileSha1Hex(const wxString& path);
