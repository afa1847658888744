// Digests of a file's contents, with which a downloaded update is checked
// against the hash the servers named (SHA-1) and the one its signed
// manifest names (SHA-256).
//
// Thread-safety: keeps no state.
#pragma once

#include <wx/string.h>

// Lower-case hex digits; empty when the file cannot be read.
wxString ComputeFileSha1Hex(const wxString& path);
wxString ComputeFileSha256Hex(const wxString& path);
