// wxRDiffFilterInputStream: passes its source's bytes through unchanged and
// writes the SHA-0 digest of every block of blockSize bytes to the digest
// sink, in the order of the blocks; a last partial block is digested by
// Finish (or the destructor). Large blocks are hashed beside the reader
// (block_hasher.h).
//
// By default each digest is in the sink when the read that completed its
// block returns, so a caller may move the sink between blocks. A caller
// that only reads the sink after Finish lets the digests follow as they
// are hashed, so the reader never waits for the hash at a block's end.
#pragma once

#include "service/signatures/block_hasher.h"
#include "service/streams/pass_through_input_stream.h"

#include <cstdint>

class wxRDiffFilterInputStream : public wxPassThroughInputStream {
public:
    enum class DigestTiming {
        AtBlockEnd, // in the sink when the read completing the block returns
        ByFinish,   // in the sink as soon as hashed, all of them by Finish
    };

    // Neither source nor digestSink is owned. REQUIRES: blockSize > 0.
    wxRDiffFilterInputStream(wxInputStream& source, wxOutputStream& digestSink, std::uint32_t blockSize,
                             DigestTiming timing = DigestTiming::AtBlockEnd);
    ~wxRDiffFilterInputStream() override;

    // Digests a pending partial block and writes every digest not written
    // yet; true when the sink took them all.
    bool Finish();

protected:
    // A digest the sink does not take is a read error of this stream.
    size_t OnSysRead(void* buffer, size_t size) override;

private:
    // Writes the digests hashed so far, or with wait all of the ended
    // blocks; false when the sink refuses one.
    bool WriteDigests(bool wait);

    wxOutputStream& digestSink;
    BlockHasher hasher;
    std::uint32_t bytesInBlock = 0;
    std::uint32_t blockSize;
    DigestTiming timing;
    bool sinkFailed = false;
};
