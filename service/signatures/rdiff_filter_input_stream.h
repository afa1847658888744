// wxRDiffFilterInputStream: passes its source's bytes through unchanged and
// writes the SHA-0 digest of every block of blockSize bytes to the digest
// sink as soon as the block is complete; a last partial block is digested
// by Finish (or the destructor). Large blocks are hashed beside the reader
// (block_hasher.h); each digest is still in the sink when the read that
// completed its block returns.
#pragma once

#include "service/signatures/block_hasher.h"
#include "service/streams/pass_through_input_stream.h"

#include <cstdint>

class wxRDiffFilterInputStream : public wxPassThroughInputStream {
public:
    // Neither source nor digestSink is owned. REQUIRES: blockSize > 0.
    wxRDiffFilterInputStream(wxInputStream& source, wxOutputStream& digestSink, std::uint32_t blockSize);
    ~wxRDiffFilterInputStream() override;

    // Writes the digest of a pending partial block; true when nothing was
    // pending or the sink took all 20 bytes.
    bool Finish();

protected:
    // A digest the sink does not take is a read error of this stream.
    size_t OnSysRead(void* buffer, size_t size) override;

private:
    bool WriteDigest();

    wxOutputStream& digestSink;
    BlockHasher hasher;
    std::uint32_t bytesInBlock = 0;
    std::uint32_t blockSize;
};
