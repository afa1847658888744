/*
 * Decides how much of a file must be sent again by setting the digests stored for its last version
 * against digests computed from its present bytes. ReadSignatureOfLatestVersion yields the stored
 * digests and the header, whose block size HashCurrentBlocks has to be given, because digests over
 * blocks of another size never line up. ForEachChangedRange then walks both lists side by side and
 * turns block numbers back into byte ranges.
 */
#include "service/signatures/signature_comparison.h"

#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/text/hex.h"
#include "service/signatures/rdiff_filter_input_stream.h"
#include "service/signatures/signature_store.h"
#include "runtime/streams/win32_input_stream.h"

#include <algorithm>
#include <cstring>

bool ReadSignatureOfLatestVersion(const wxString& path, SqliteManifest& manifest, SignatureHeader& header,
                                  ByteBuffer& stored)
{
    if (!ReadSignature(path, header, stored))
        return false;
    const std::unique_ptr<PatchInfo> patch = manifest.GetPatchInfo(path, 0);
    if (!patch) {
        LogInfo("Rebasing %s because of missing patchline.", path);
        return false;
    }
    // The manifest's hash is text, so the binary digest is turned into hex before the two are
    // compared.
    if (header.backupTime != patch->backuptime || header.mtime != patch->mtime || header.fileSize != patch->filesize ||
        header.patchSize != patch->patchsize ||
        EncodeHex(header.contentDigest.size(), header.contentDigest.data()) != patch->hash) {
        LogInfo("Rebasing %s because of conflicting patch information.", path);
        return false;
    }
    return true;
}

bool HashCurrentBlocks(const wxString& path, HANDLE file, std::uint32_t blockSize, std::int64_t& size,
                       wxMemoryStream& digests)
{
    if (!GetFileSizeEx(file, &size)) {
        LogInfo("Rebasing %s because of missing file information.", path);
        return false;
    }
    // An empty file has one digest, of no bytes.
    const std::int64_t blocks = size == 0 ? 1 : (size - 1) / blockSize + 1;
    // Room for all digests is asked for before any byte is read, so a lack of memory shows up
    // early: 10000 bytes in blocks of 4096 need 3 digests.
    if (!digests.GetBuffer().GetWriteBuf(size_t(blocks) * kSha0DigestLength)) {
        LogInfo("Rebasing %s; unable to malloc for hash buffer.", path);
        return false;
    }
    if (!SetFilePointerEx(file, 0, nullptr, FILE_BEGIN))
        return true;
    wxWin32InputStream source(file, false);
    // Holds references to source and digests, so both must outlive it.
    wxRDiffFilterInputStream hashed(source, digests, blockSize);
    char buffer[64 * 1024];
    // The bytes read are dropped; the digests written on the way are what counts.
    while (hashed.Read(buffer, sizeof buffer).LastRead() > 0) {
    }
    if (hashed.GetLastError() == wxSTREAM_EOF)
        hashed.Finish();
    return true;
}

bool ForEachChangedRange(const ByteBuffer& stored, const ByteBuffer& current, std::uint32_t blockSize,
                         std::int64_t size, const std::function<bool(std::int64_t start, std::int64_t end)>& changed)
{
    // With 3 stored and 2 current digests only 2 blocks are compared.
    const size_t compared = std::min(stored.GetDataLen(), current.GetDataLen()) / kSha0DigestLength;
    const auto* storedDigests = static_cast<const unsigned char*>(stored.GetData());
    const auto* currentDigests = static_cast<const unsigned char*>(current.GetData());
    for (size_t block = 0; block < compared; ++block) {
        if (std::memcmp(storedDigests + block * kSha0DigestLength, currentDigests + block * kSha0DigestLength,
                        kSha0DigestLength) == 0)
            continue;
        const std::int64_t start = std::int64_t(block) * blockSize;
        if (!changed(start, std::min(start + blockSize, size)))
            return false;
    }
    // With size 10000 and 2 blocks of 4096 compared, the end is 8192 and [8192, 10000) is
    // reported; with 3 compared it is 12288 and nothing is left.
    const std::int64_t comparedEnd = std::int64_t(compared) * blockSize;
    return comparedEnd >= size || changed(comparedEnd, size);
}
