// wxRsOutputStream: the last stage of every encoder chain. It cuts what it
// receives into 4608-byte blocks, has the Reed-Solomon library make twelve
// shares of each (nine data, three parity) and appends share i of every
// block to output i, so share file i is the concatenation of share i of
// each block; only the last block may be shorter. On the way it keeps the
// SHA-0 of all input (the content hash the servers check) and the SHA-1 of
// each share (what the sender proves per share file).
//
// The caller's thread copies the input into batches of 128 blocks; a
// ShareStreamWriter encodes, hashes and writes them on a thread of its own,
// so the cipher in front of this stream seldom waits for them. A file that
// fits in one batch never starts the thread: its blocks are encoded as they
// fill, as before. The stream so holds up to three batches (about 4 MiB)
// instead of one block: the price of keeping both threads busy. Sync and
// Close wait until everything is written; Close also ends the thread.
// Errors (library, share writes) put the stream in write error for good: a
// failure on the writer's thread shows at the next hand-over of a batch or
// at Sync or Close, which then fail and make no digests.
//
// Thread-safety: one thread uses the stream (the preparation thread).
#pragma once

#include "platform/reed_solomon/reed_solomon.h"
#include "service/streams/share_stream_writer.h"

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

    // Without a context, or with other than twelve outputs, the stream
    // starts in write error. The context is borrowed.
    wxRsOutputStream(std::vector<std::unique_ptr<wxOutputStream>> outputs, rs_context* context);
    // Flushes finally unless done before.
    ~wxRsOutputStream() override;
    wxRsOutputStream(const wxRsOutputStream&) = delete;
    wxRsOutputStream& operator=(const wxRsOutputStream&) = delete;

    // Encodes the pending bytes as a short block and waits until every
    // share is written; final also makes the digests, ends the writer
    // thread and ends the stream. False in an error state (or after the
    // final flush) or when a step fails.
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
    // Enters write error and logs the failure.
    void Fail(ShareStreamWriter::Failure failure);

    rs_context* rsContext;
    // Holds the block being filled (its batch's unencoded tail), the
    // digests and the outputs.
    std::unique_ptr<ShareStreamWriter> writer;
    wxString hash;
    std::array<wxString, kShareCount> shareDigests;
    std::int64_t total = 0;
};
