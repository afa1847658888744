/*
 * Converts versions between table rows, PatchInfo and PatchRow. Reading turns the hash BLOB into
 * hex text; writing goes through MakePatchRow, which accepts a hash of exactly 40 digits, and then
 * through BindPatchRow, which needs the finished row.
 */
#include "stores/manifest/manifest_versions.h"

#include "runtime/text/hex.h"

#include <cstring>

namespace {

constexpr size_t kDigestSize = 20;
constexpr size_t kDigestDigits = 2 * kDigestSize;

} // namespace

PatchInfo ReadPatchInfo(wxSQLite3ResultSet& row)
{
    int hashLength = 0;
    const unsigned char* hash = row.GetBlob(5, hashLength);
    // PatchInfo's constructor takes ctime before mtime while the columns have mtime first, hence
    // column 2 ahead of column 1. A NULL hash counts as length 0 and gives an empty text.
    return PatchInfo(static_cast<std::uint32_t>(row.GetInt64(0).GetValue()),
                     static_cast<std::uint32_t>(row.GetInt64(2).GetValue()),
                     static_cast<std::uint32_t>(row.GetInt64(1).GetValue()), row.GetInt64(3).GetValue(),
                     row.GetInt64(4).GetValue(), EncodeHex(hash ? static_cast<size_t>(hashLength) : 0, hash),
                     row.GetInt64(6).GetValue(), static_cast<std::uint32_t>(row.GetInt64(7).GetValue()));
}

bool MakePatchRow(const PatchLineFields& fields, PatchRow& row)
{
    if (std::strlen(fields.hash) != kDigestDigits)
        return false;
    // Eight digits, four bytes at a time.
    for (size_t part = 0; part < kDigestSize / 4; ++part) {
        // Part 2, for example, takes digits 16 to 23 into bytes 8 to 11.
        if (!DecodeHex4Bytes(fields.hash + 8 * part, row.hash + 4 * part))
            return false;
    }
    row.numbers = fields.numbers;
    return true;
}

bool MakePatchRow(const PatchInfo& version, PatchRow& row)
{
    if (version.hash.length() != kDigestDigits || !DecodeHexDigest(version.hash.wc_str(), row.hash))
        return false;
    row.numbers = PatchNumbers{version.backuptime, version.mtime, version.ctime, version.filesize,
                               version.compressedsize, version.patchsize, version.attribs};
    return true;
}

void BindPatchRow(wxSQLite3Statement& insert, wxLongLong fileId, const PatchInfo& version)
{
    PatchRow row;
    MakePatchRow(version, row);
    BindPatchRow(insert, fileId, row);
}
