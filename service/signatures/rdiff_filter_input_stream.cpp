/*
 * Passes reads through from the parent stream while cutting the bytes into blocks, whose digests
 * go to digestSink in block order. OnSysRead feeds the hasher and ends full blocks; Finish ends
 * the partial last one and waits for the digests still due.
 */
#include "service/signatures/rdiff_filter_input_stream.h"

#include <algorithm>

wxRDiffFilterInputStream::wxRDiffFilterInputStream(wxInputStream& source, wxOutputStream& digestSink,
                                                   std::uint32_t blockSize, DigestTiming timing)
    : wxPassThroughInputStream(source), digestSink(digestSink), hasher(blockSize), blockSize(blockSize),
      timing(timing)
{
}

wxRDiffFilterInputStream::~wxRDiffFilterInputStream()
{
    Finish();
}

bool wxRDiffFilterInputStream::WriteDigests(bool wait)
{
    BlockHasher::Digest digest;
    // Once a write falls short, sinkFailed stays set and no further digest is written.
    while (!sinkFailed && hasher.TakeDigest(digest, wait))
        sinkFailed = digestSink.Write(digest.data(), digest.size()).LastWrite() != digest.size();
    return !sinkFailed;
}

bool wxRDiffFilterInputStream::Finish()
{
    // Input that is an exact multiple of the block size adds no extra digest, and a second call
    // ends no block.
    if (bytesInBlock > 0) {
        hasher.EndBlock();
        bytesInBlock = 0;
    }
    return WriteDigests(true);
}

size_t wxRDiffFilterInputStream::OnSysRead(void* buffer, size_t size)
{
    if (m_lasterror == wxSTREAM_READ_ERROR)
        return 0;
    const size_t read = m_parent_i_stream->Read(buffer, size).LastRead();
    m_lasterror = m_parent_i_stream->GetLastError();
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    const bool wait = timing == DigestTiming::AtBlockEnd;
    size_t fed = 0;
    while (fed < read) {
        // Stops at the block's end: with 65536-byte blocks and 60000 bytes held, a read of 10000
        // is fed as 5536 and 4464.
        const size_t take = std::min<size_t>(read - fed, blockSize - bytesInBlock);
        hasher.Add(bytes + fed, take);
        bytesInBlock += static_cast<std::uint32_t>(take);
        fed += take;
        // A complete block is ended at once, so a read that ends on a
        // block boundary leaves nothing pending.
        if (bytesInBlock == blockSize) {
            hasher.EndBlock();
            bytesInBlock = 0;
            if (!WriteDigests(wait)) {
                m_lasterror = wxSTREAM_READ_ERROR;
                return fed;
            }
        }
    }
    if (!wait && !WriteDigests(false))
        m_lasterror = wxSTREAM_READ_ERROR;
    return read;
}
