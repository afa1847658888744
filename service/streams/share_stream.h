// wxRsOutputStream: the last stage of every encoder chain. It cuts what it
// receives into 4608-byte blocks, has the Reed-Solomon library make twelve
// shares of each (nine data, three parity) and appends share i of every
// block to output i, so share file i is the concatenation of share i of
// each block; only the last block may be shorter. On the way it keeps the
// SHA-0 of all input (the content hash the servers check) and the SHA-1 of
// each share (what the sender proves per share file).
//
// The caller's thread only copies the input into batches of 128 blocks;
// the workers of a SharePool (share_pool.h) encode, hash and write them, so
// the stream holds no thread and no buffer of its own. The cipher stream in
// front of it hands its blocks over as plaintext (WriteToEncipher), and the
// workers encipher them with the rest of a batch's work.
//
// End hands the last, short block over and returns at once; Close then
// waits until everything is written and makes the digests, so the caller
// may read the next file meanwhile. Sync cuts a short block and waits.
// Errors (library, share writes) put the stream in write error for good: a
// failure on a worker shows at the next hand-over of a batch or at Sync or
// Close, which then fail and make no digests. A stream destroyed before
// Close drops what is not written yet.
//
// Thread-safety: one thread uses the stream (the preparation thread).
#pragma once

#include "service/streams/share_pool.h"

#include <openssl/blowfish.h>
#include <wx/stream.h>
#include <wx/string.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class wxRsOutputStream : public wxOutputStream {
public:
    static constexpr int kShareCount = kShareStreamShares;
    static constexpr std::size_t kBlockSize = ShareBatch::kBlockSize;

    // Without a context in the pool, or with other than twelve outputs,
    // the stream starts in write error. The pool must outlive the stream.
    wxRsOutputStream(std::vector<std::unique_ptr<wxOutputStream>> outputs, SharePool& pool);
    ~wxRsOutputStream() override;
    wxRsOutputStream(const wxRsOutputStream&) = delete;
    wxRsOutputStream& operator=(const wxRsOutputStream&) = delete;

    // Takes size bytes of plaintext that the workers encipher with the key
    // schedule (Blowfish, each 8-byte block on its own) before the rest of
    // the work: the shares are those of the ciphertext. Answers the bytes
    // taken, as Write does. REQUIRES: size a multiple of 8; the schedule
    // outlives the stream's work (until Close or destruction).
    size_t WriteToEncipher(const BF_KEY& keySchedule, const void* plaintext, size_t size);

    // Hands the pending bytes over as a short block; the stream then takes
    // nothing more. False in an error state or after End.
    bool End();
    // True when everything handed over is written (does not wait).
    bool Written();
    // Encodes the pending bytes as a short block and waits until every
    // share is written; final also ends the stream and makes the digests.
    // False in an error state (or after the final flush) or when a step
    // fails.
    bool Flush(bool final);
    void Sync() override { Flush(false); }
    bool Close() override { return Flush(true); }

    // Bytes accepted.
    wxFileOffset GetLength() const override { return total; }

    // After the final flush: 40 lower-case hex digits; empty before.
    const wxString& GetHash() const { return hash; }
    const std::array<wxString, kShareCount>& GetShareDigests() const { return shareDigests; }

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override;
    wxFileOffset OnSysTell() const override { return total; }

private:
    // Hands the current batch over; false (write error set) on a failure.
    bool HandOver();
    // Enters write error and logs the failure.
    void Fail(ShareJob::Failure failure);
    bool Accepting() const { return job && !ended && m_lasterror == wxSTREAM_NO_ERROR; }

    std::unique_ptr<ShareJob> job;
    wxString hash;
    std::array<wxString, kShareCount> shareDigests;
    std::int64_t total = 0;
    bool ended = false;
};
