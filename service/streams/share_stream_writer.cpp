// SHA1_* are deprecated in OpenSSL 3 but are the plain way to keep twelve
// running digests without a provider look-up per file.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "service/streams/share_stream_writer.h"

#include <algorithm>
#include <cstring>

namespace {

// Each byte becomes two characters, high nibble first, so 0x3A gives "3a" and a 20-byte digest
// gives 40 characters.
wxString HexDigits(const unsigned char* digest, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    wxString text;
    text.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0xF];
    }
    return text;
}

} // namespace

// The buffers start uninitialised: only the bytes below inputLength and shareLength mean anything.
// Each share run holds 128 * 512 = 65536 bytes.
ShareBatch::ShareBatch() : input(std::make_unique_for_overwrite<unsigned char[]>(kInputCapacity))
{
    for (auto& run : shares)
        run = std::make_unique_for_overwrite<unsigned char[]>(kShareCapacity);
}

// Appends one block's shares to the runs, so run i stays contiguous across blocks. When the
// library fails, both lengths are left as they were.
bool ShareBatch::EncodeBlock(rs_context* context, std::size_t length)
{
    int blockShareLength = 0;
    unsigned char** blockShares =
        rs_encode(context, input.get() + encodedLength, static_cast<int>(length), &blockShareLength);
    if (!blockShares)
        return false;
    // The library allocates each share and the array of pointers, so all of them go back through
    // the context, the array last because the loop still reads it.
    for (int i = 0; i < kShareStreamShares; ++i) {
        std::memcpy(shares[i].get() + shareLength, blockShares[i], blockShareLength);
        context->release(blockShares[i]);
    }
    context->release(blockShares);
    shareLength += blockShareLength;
    encodedLength += length;
    return true;
}

ShareStreamWriter::ShareStreamWriter(std::vector<std::unique_ptr<wxOutputStream>> outputs, rs_context* context)
    : outputs(std::move(outputs)), rsContext(context),
      batches(kBatchCount, [this](ShareBatch& batch) { return Write(batch); }, "ShareStreamWriter")
{
    Sha0Init(totalHash);
    for (SHA_CTX& shareHash : shareHashes)
        SHA1_Init(&shareHash);
}

void ShareStreamWriter::FinishDigests(wxString& hash, std::array<wxString, kShareStreamShares>& shareDigests)
{
    // One buffer serves every digest in turn, so each must be turned into text before the next
    // overwrites it.
    unsigned char digest[SHA_DIGEST_LENGTH];
    Sha0Final(digest, totalHash);
    hash = HexDigits(digest, kSha0DigestLength);
    for (int i = 0; i < kShareStreamShares; ++i) {
        SHA1_Final(digest, &shareHashes[i]);
        shareDigests[i] = HexDigits(digest, SHA_DIGEST_LENGTH);
    }
}

// Takes up where the owner's own encoding stopped: with 10000 bytes of input and 4608 encoded, the
// loop encodes 4608 and then 784.
ShareStreamWriter::Failure ShareStreamWriter::Write(ShareBatch& batch)
{
    // Only the last block of a stream is short, and it ends its batch.
    while (batch.Unencoded() > 0) {
        if (!batch.EncodeBlock(rsContext, std::min(batch.Unencoded(), ShareBatch::kBlockSize)))
            return Failure::Encoding;
    }
    Sha0Update(totalHash, batch.input.get(), batch.inputLength);
    for (int i = 0; i < kShareStreamShares; ++i) {
        const unsigned char* run = batch.shares[i].get();
        // A partial write counts as a failure. Digest i takes in the run only after output i has
        // accepted it.
        if (outputs[i]->Write(run, batch.shareLength).LastWrite() != batch.shareLength)
            return Failure::Writing;
        SHA1_Update(&shareHashes[i], run, batch.shareLength);
    }
    return Failure::None;
}
