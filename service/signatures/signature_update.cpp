#include "service/signatures/signature_update.h"

#include "runtime/threads/stop_utils.h"
#include "service/signatures/rdiff_filter_input_stream.h"
#include "service/streams/limited_input_stream.h"
#include "runtime/streams/null_stream.h"

#include <algorithm>

namespace {

constexpr std::int64_t kChangeBlockSize = 4096;

// The signature blocks to read again, ascending and each once.
std::vector<std::int64_t> CollectBlocks(const SignatureHeader& header, const std::vector<std::int64_t>& changedBlocks,
                                        std::int64_t currentSize, std::int64_t newFileSize)
{
    const std::int64_t blockSize = header.blockSize;
    std::vector<std::int64_t> blocks;
    for (std::int64_t changed : changedBlocks) {
        const std::int64_t block = changed * kChangeBlockSize / blockSize;
        // Blocks past the end hold nothing to digest; their digests are cut
        // off below. Leaving them out keeps the file's last (partial) block
        // the last one read, so its digest is finished in its own place.
        if (block * blockSize >= currentSize)
            continue;
        if (blocks.empty() || blocks.back() != block)
            blocks.push_back(block);
    }
    // A size change moves the end: the block holding the new end changes
    // even when no write touched it.
    if (header.fileSize != newFileSize && currentSize > 0) {
        const std::int64_t last = (currentSize - 1) / blockSize;
        if (blocks.empty() || blocks.back() != last)
            blocks.push_back(last);
    }
    return blocks;
}

std::int64_t BytesToRead(const std::vector<std::int64_t>& blocks, std::int64_t blockSize, std::int64_t currentSize)
{
    std::int64_t bytes = 0;
    for (std::int64_t block : blocks)
        bytes += std::clamp<std::int64_t>(currentSize - block * blockSize, 0, blockSize);
    return bytes;
}

bool IsFailed(wxStreamError state)
{
    return state == wxSTREAM_READ_ERROR || state == wxSTREAM_WRITE_ERROR;
}

} // namespace

bool UpdateSignature(wxInputStream& source, wxMemoryStream& signature, const SignatureHeader& header,
                     const std::vector<std::int64_t>& changedBlocks, std::int64_t currentSize,
                     std::int64_t newFileSize, HeldStatusQueue* statusQueue)
{
    const std::int64_t blockSize = header.blockSize;
    const std::vector<std::int64_t> blocks = CollectBlocks(header, changedBlocks, currentSize, newFileSize);
    if (statusQueue)
        statusQueue->PushProgress(PipeMessageCode::PatchSize, BytesToRead(blocks, blockSize, currentSize), 0);

    bool complete = true;
    wxRDiffFilterInputStream digests(source, signature, header.blockSize);
    for (std::int64_t block : blocks) {
        if (IsStopRequested()) {
            complete = false;
            break;
        }
        // Each digest overwrites the old one of its block in place.
        source.SeekI(block * blockSize);
        signature.SeekO(static_cast<wxFileOffset>(kSignatureDigestOffset + block * kSha0DigestLength));
        wxLimitedInputStream window(digests, blockSize);
        wxNullStream sink;
        window.Read(sink);
        if (IsFailed(digests.GetLastError()) || IsFailed(source.GetLastError())) {
            complete = false;
            break;
        }
    }
    if (!digests.Finish())
        complete = false;

    // An empty file still has one digest: that of no bytes.
    if (currentSize == 0 && complete) {
        Sha0Context context;
        unsigned char digest[kSha0DigestLength];
        Sha0Init(context);
        Sha0Final(digest, context);
        signature.SeekO(kSignatureDigestOffset);
        complete = signature.Write(digest, sizeof digest).LastWrite() == sizeof digest;
    }
    const std::int64_t digestCount = (currentSize - 1) / blockSize + 1;
    signature.SeekO(static_cast<wxFileOffset>(kSignatureDigestOffset + digestCount * kSha0DigestLength));
    if (!signature.Cut())
        complete = false;
    source.SeekI(0);
    return complete;
}
