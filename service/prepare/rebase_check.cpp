#include "service/prepare/rebase_check.h"

#include "runtime/log/log.h"
#include "service/signatures/signature_comparison.h"
#include "stores/changes/file_changes.h"

bool CheckRebase(const wxString& name, HANDLE file, SqliteManifest& manifest,
                 std::unordered_set<std::int64_t>& blocks)
{
    SignatureHeader header;
    ByteBuffer stored;
    if (!ReadSignatureOfLatestVersion(name, manifest, header, stored))
        return false;
    std::int64_t size = 0;
    wxMemoryStream current;
    if (!HashCurrentBlocks(name, file, header.blockSize, size, current))
        return false;
    // Signature blocks may be larger than the journal's; each range marks
    // every journal block it touches (an empty file's range marks block 0).
    ForEachChangedRange(stored, current.GetBuffer(), header.blockSize, size,
                        [&](std::int64_t start, std::int64_t end) {
                            for (std::int64_t block = start / kChangeBlockSize;
                                 block <= (end - 1) / kChangeBlockSize; ++block)
                                blocks.insert(block);
                            return true;
                        });
    LogInfo("Did *not* rebase %s.", name);
    return true;
}
