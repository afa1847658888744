// The back half of wxRsOutputStream: it takes batches of up to 128 input
// blocks and, on a thread of its own, has the Reed-Solomon library encode
// what the caller has not encoded yet, adds the input to the content hash
// (SHA-0), appends share run i to output i and adds it to share digest i.
// Coding, hashing and writing so run beside the caller's reading and
// enciphering instead of after it.
//
// The batches travel through a BatchWorker (batch_worker.h): written
// strictly in the order handed over, at most kBatchCount of them, the
// thread started with the first batch handed over before the end, so a
// file that fits in one batch is done on the caller's thread and costs no
// thread. The library context passes to the thread while it runs: the
// owner encodes only while Threaded() is false.
//
// A failure (library or share write) is kept and reported by the next
// HandOver or WaitWritten; the batches after it are dropped unwritten.
//
// Thread-safety: every member is called by the owning thread only; the
// thread uses the context, outputs and digests only while batches are
// queued, and Stop joins it.
#pragma once

#include "platform/reed_solomon/reed_solomon.h"
#include "runtime/crypto/sha0.h"
#include "service/streams/batch_worker.h"

#include <openssl/sha.h>
#include <wx/stream.h>
#include <wx/string.h>

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

constexpr int kShareStreamShares = 12;

// Up to kBlocks blocks of input, the first encodedLength bytes of it
// encoded: share i of each of those blocks, concatenated, in shares[i].
struct ShareBatch {
    static constexpr std::size_t kBlocks = 128;
    static constexpr std::size_t kBlockSize = 4608;
    static constexpr std::size_t kInputCapacity = kBlocks * kBlockSize;
    // Nine data shares: a block's shares are at most ceil(4608 / 9) bytes.
    static constexpr std::size_t kShareCapacity = kBlocks * (kBlockSize / 9);

    ShareBatch();
    bool Empty() const { return inputLength == 0; }
    std::size_t Unencoded() const { return inputLength - encodedLength; }
    void Clear() { inputLength = encodedLength = shareLength = 0; }
    // Encodes the next length (1 .. kBlockSize) unencoded bytes as one block.
    bool EncodeBlock(rs_context* context, std::size_t length);

    std::unique_ptr<unsigned char[]> input;
    std::size_t inputLength = 0;
    std::size_t encodedLength = 0;
    std::array<std::unique_ptr<unsigned char[]>, kShareStreamShares> shares;
    std::size_t shareLength = 0; // of each run
};

class ShareStreamWriter {
public:
    static constexpr std::size_t kBatchCount = 3;

    enum class Failure { None, Encoding, Writing };

    // REQUIRES: kShareStreamShares outputs; a context the owner does not
    // use elsewhere while the stream lives.
    ShareStreamWriter(std::vector<std::unique_ptr<wxOutputStream>> outputs, rs_context* context);
    ShareStreamWriter(const ShareStreamWriter&) = delete;
    ShareStreamWriter& operator=(const ShareStreamWriter&) = delete;

    // The batch being filled.
    ShareBatch& Current() { return batches.Current(); }
    // True while the thread runs: the owner then leaves encoding to it.
    bool Threaded() const { return batches.Threaded(); }
    // Hands the current batch over: to the thread when it runs or may be
    // started (more data are coming), else it is done here and now.
    // Answers the first failure so far.
    Failure HandOver(bool mayStartThread) { return batches.HandOver(mayStartThread); }
    // Waits until everything handed over is written; answers the first
    // failure so far.
    Failure WaitWritten() { return batches.WaitDone(); }
    // Ends the thread after the batches handed over.
    void Stop() { batches.Stop(); }
    // The content hash and the share digests as lower-case hex.
    // REQUIRES: Stop called; once only.
    void FinishDigests(wxString& hash, std::array<wxString, kShareStreamShares>& shareDigests);

private:
    // Encodes the rest of a batch, hashes and writes it.
    Failure Write(ShareBatch& batch);

    std::vector<std::unique_ptr<wxOutputStream>> outputs;
    rs_context* rsContext;
    Sha0Context totalHash{};
    std::array<SHA_CTX, kShareStreamShares> shareHashes{};
    // Last, so destruction stops its thread (what was handed over is
    // written first) before the members it writes to go.
    BatchWorker<ShareBatch, Failure> batches;
};
