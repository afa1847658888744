// The zlib form (zlib header and Adler-32 trailer, default level) in which
// the service's metadata files go to the servers: written from a file or
// from text into a new file.
//
// Thread-safety: safe from any thread.
#pragma once

#include <wx/string.h>

// Compresses the bytes of the source file into target (created or
// truncated). False when either cannot be opened (no message) or when
// reading or writing failed (logged); a failed target is deleted.
[[nodiscard]] bool WriteCompressedFile(const wxString& source, const wxString& target);
// The same for the UTF-8 bytes of the text.
[[nodiscard]] bool WriteCompressedText(const wxString& text, const wxString& target);
