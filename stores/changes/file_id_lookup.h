// The one lookup of a file's id in the change journal, shared by its
// reader and its writer.
//
// Thread-safety: works on the caller's statement; REQUIRES the change
// journal's lock.
#pragma once

#include <wx/string.h>
#include <wx/wxsqlite3.h>

#include <cstdint>

// The id of the files row of (device, filename) through the prepared
// "SELECT id FROM files WHERE device=? AND filename=?"; -1 when there is
// none. The statement is reset afterwards, so that it keeps no read lock.
// Throws wxSQLite3Exception.
std::int64_t LookUpFileId(wxSQLite3Statement& selectFileId, const wxString& device, const wxString& filename);
