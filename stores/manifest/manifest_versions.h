// A version between its PatchInfo form and the columns of patches and
// deleted_patches, where the hash is a 20-byte BLOB and the three times
// are 32-bit values.
//
// Thread-safety: works on the caller's statement or result set.
#pragma once

#include "stores/manifest/patch_info.h"

#include <wx/wxsqlite3.h>

#include <cstdint>

// A version in the form of its row: the hash as the digest's bytes.
struct PatchRow {
    PatchNumbers numbers;
    std::uint8_t hash[20] = {};
};

// The version whose columns 0 to 7 are backuptime, mtime, ctime, filesize,
// compressedsize, hash, patchsize and attribs; NULL reads as 0, the hash
// as lower-case hex.
PatchInfo ReadPatchInfo(wxSQLite3ResultSet& row);

// The row of a version whose hash is 40 hexadecimal digits (8-bit text, or
// a PatchInfo's); false, row unfinished, for any other hash, which the BLOB
// cannot hold.
bool MakePatchRow(const PatchLineFields& fields, PatchRow& row);
bool MakePatchRow(const PatchInfo& version, PatchRow& row);

// Binds file id and version to the nine positional values of
// "INSERT INTO patches VALUES (?,...)", on a wrapper's or a RawStatement.
template <typename Statement>
void BindPatchRow(Statement& insert, wxLongLong fileId, const PatchRow& row)
{
    const PatchNumbers& n = row.numbers;
    insert.Bind(1, fileId);
    insert.Bind(2, wxLongLong(n.backuptime));
    insert.Bind(3, wxLongLong(n.mtime));
    insert.Bind(4, wxLongLong(n.ctime));
    insert.Bind(5, wxLongLong(n.filesize));
    insert.Bind(6, wxLongLong(n.compressedsize));
    insert.Bind(7, row.hash, static_cast<int>(sizeof row.hash));
    insert.Bind(8, wxLongLong(n.patchsize));
    insert.Bind(9, wxLongLong(n.attribs));
}
// REQUIRES: MakePatchRow succeeds for the version.
void BindPatchRow(wxSQLite3Statement& insert, wxLongLong fileId, const PatchInfo& version);
