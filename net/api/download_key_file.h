// The download of a machine's encryption key named by a server
// configuration, handed to the configuration merge (which lives below the
// network layer and so cannot reach the HTTP client itself).
//
// Thread-safety: keeps no state.
#pragma once

#include "platform/files/files.h"

#include <wx/string.h>

#include <cstdint>

// GET requestTarget from host:port over TLS (the server's certificate
// verified) into file, asking the server to close afterwards; at most 64 KiB.
// 0 when a 200 reply was read; UnknownServerError for any other status
// (logged), whose body the caller must not take for a key; else the HTTP
// client's result.
std::int32_t DownloadKeyFile(const wxString& host, int port, const wxString& requestTarget, HANDLE file);
