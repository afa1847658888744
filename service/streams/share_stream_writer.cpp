// SHA1_* are deprecated in OpenSSL 3 but are the plain way to keep twelve
// running digests without a provider look-up per file.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "service/streams/share_stream_writer.h"

#include "runtime/log/log.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace {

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

ShareBatch::ShareBatch() : input(std::make_unique_for_overwrite<unsigned char[]>(kInputCapacity))
{
    for (auto& run : shares)
        run = std::make_unique_for_overwrite<unsigned char[]>(kShareCapacity);
}

bool ShareBatch::EncodeBlock(rs_context* context, std::size_t length)
{
    int blockShareLength = 0;
    unsigned char** blockShares =
        rs_encode(context, input.get() + encodedLength, static_cast<int>(length), &blockShareLength);
    if (!blockShares)
        return false;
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
    : outputs(std::move(outputs)), rsContext(context)
{
    Sha0Init(totalHash);
    for (SHA_CTX& shareHash : shareHashes)
        SHA1_Init(&shareHash);
}

ShareStreamWriter::~ShareStreamWriter()
{
    Stop();
}

ShareBatch& ShareStreamWriter::Current()
{
    if (current)
        return *current;
    std::unique_lock lock(mutex);
    if (spare.empty() && batches.size() < kBatchCount) {
        batches.push_back(std::make_unique<ShareBatch>());
        current = batches.back().get();
        return *current;
    }
    returned.wait(lock, [this] { return !spare.empty(); });
    current = spare.back();
    spare.pop_back();
    return *current;
}

ShareStreamWriter::Failure ShareStreamWriter::HandOver(bool mayStartThread)
{
    if (!current || current->Empty()) {
        std::lock_guard lock(mutex);
        return failure;
    }
    if (!worker.joinable() && mayStartThread) {
        try {
            worker = std::thread(&ShareStreamWriter::Work, this);
        } catch (const std::system_error& error) {
            // Slower but sound: every batch is done on the caller's thread.
            LogInfo("ShareStreamWriter: no writer thread (%s)", error.what());
        }
    }
    std::lock_guard lock(mutex);
    if (!worker.joinable()) {
        if (failure == Failure::None)
            failure = Write(*current);
        current->Clear();
        return failure;
    }
    queue.push_back(current);
    current = nullptr;
    queued.notify_one();
    return failure;
}

ShareStreamWriter::Failure ShareStreamWriter::WaitWritten()
{
    std::unique_lock lock(mutex);
    returned.wait(lock, [this] { return queue.empty(); });
    return failure;
}

void ShareStreamWriter::Stop()
{
    if (!worker.joinable())
        return;
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    queued.notify_one();
    worker.join();
}

void ShareStreamWriter::FinishDigests(wxString& hash, std::array<wxString, kShareStreamShares>& shareDigests)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    Sha0Final(digest, totalHash);
    hash = HexDigits(digest, kSha0DigestLength);
    for (int i = 0; i < kShareStreamShares; ++i) {
        SHA1_Final(digest, &shareHashes[i]);
        shareDigests[i] = HexDigits(digest, SHA_DIGEST_LENGTH);
    }
}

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
        if (outputs[i]->Write(run, batch.shareLength).LastWrite() != batch.shareLength)
            return Failure::Writing;
        SHA1_Update(&shareHashes[i], run, batch.shareLength);
    }
    return Failure::None;
}

void ShareStreamWriter::Work()
{
    std::unique_lock lock(mutex);
    for (;;) {
        queued.wait(lock, [this] { return !queue.empty() || stopping; });
        if (queue.empty())
            return;
        ShareBatch* batch = queue.front();
        // Nothing after a failure is worth writing.
        if (failure == Failure::None) {
            lock.unlock();
            const Failure result = Write(*batch);
            lock.lock();
            failure = result;
        }
        batch->Clear();
        queue.pop_front();
        spare.push_back(batch);
        returned.notify_all();
    }
}
