#include "stores/manifest/manifest_versions.h"

#include "runtime/text/hex.h"

#include <cstdint>

namespace {

constexpr size_t kDigestSize = 20;

} // namespace

PatchInfo ReadPatchInfo(wxSQLite3ResultSet& row)
{
    int hashLength = 0;
    const unsigned char* hash = row.GetBlob(5, hashLength);
    return PatchInfo(static_cast<std::uint32_t>(row.GetInt64(0).GetValue()),
                     static_cast<std::uint32_t>(row.GetInt64(2).GetValue()),
                     static_cast<std::uint32_t>(row.GetInt64(1).GetValue()), row.GetInt64(3).GetValue(),
                     row.GetInt64(4).GetValue(), EncodeHex(hash ? static_cast<size_t>(hashLength) : 0, hash),
                     row.GetInt64(6).GetValue(), static_cast<std::uint32_t>(row.GetInt64(7).GetValue()));
}

bool HasDigestHash(const PatchInfo& version)
{
    std::uint8_t digest[kDigestSize];
    return version.hash.length() == 2 * kDigestSize && DecodeHexDigest(version.hash.wc_str(), digest);
}

void BindPatchRow(wxSQLite3Statement& insert, wxLongLong fileId, const PatchInfo& version)
{
    std::uint8_t digest[kDigestSize] = {};
    DecodeHexDigest(version.hash.wc_str(), digest);
    insert.Bind(1, fileId);
    insert.Bind(2, wxLongLong(version.backuptime));
    insert.Bind(3, wxLongLong(version.mtime));
    insert.Bind(4, wxLongLong(version.ctime));
    insert.Bind(5, wxLongLong(version.filesize));
    insert.Bind(6, wxLongLong(version.compressedsize));
    insert.Bind(7, digest, sizeof digest);
    insert.Bind(8, wxLongLong(version.patchsize));
    insert.Bind(9, wxLongLong(version.attribs));
}
