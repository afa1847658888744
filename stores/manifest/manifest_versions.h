// A version between its PatchInfo form and the columns of patches and
// deleted_patches, where the hash is a 20-byte BLOB and the three times
// are 32-bit values.
//
// Thread-safety: works on the caller's statement or result set.
#pragma once

#include "stores/manifest/patch_info.h"

#include <wx/wxsqlite3.h>

// The version whose columns 0 to 7 are backuptime, mtime, ctime, filesize,
// compressedsize, hash, patchsize and attribs; NULL reads as 0, the hash
// as lower-case hex.
PatchInfo ReadPatchInfo(wxSQLite3ResultSet& row);

// Whether the version's hash is a 20-byte digest in 40 hexadecimal digits,
// the only form the BLOB can hold.
bool HasDigestHash(const PatchInfo& version);

// Binds file id and version to the nine positional values of
// "INSERT INTO patches VALUES (?,...)". REQUIRES: HasDigestHash(version).
void BindPatchRow(wxSQLite3Statement& insert, wxLongLong fileId, const PatchInfo& version);
