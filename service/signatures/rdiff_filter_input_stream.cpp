#include "service/signatures/rdiff_filter_input_stream.h"

#include <algorithm>

wxRDiffFilterInputStream::wxRDiffFilterInputStream(wxInputStream& source, wxOutputStream& digestSink,
                                                   std::uint32_t blockSize)
    : wxPassThroughInputStream(source), digestSink(digestSink), hasher(blockSize), blockSize(blockSize)
{
}

wxRDiffFilterInputStream::~wxRDiffFilterInputStream()
{
    if (bytesInBlock > 0)
        Finish();
}

bool wxRDiffFilterInputStream::WriteDigest()
{
    unsigned char digest[kSha0DigestLength];
    hasher.Digest(digest);
    bytesInBlock = 0;
    return digestSink.Write(digest, sizeof digest).LastWrite() == sizeof digest;
}

bool wxRDiffFilterInputStream::Finish()
{
    return bytesInBlock == 0 || WriteDigest();
}

size_t wxRDiffFilterInputStream::OnSysRead(void* buffer, size_t size)
{
    if (m_lasterror == wxSTREAM_READ_ERROR)
        return 0;
    const size_t read = m_parent_i_stream->Read(buffer, size).LastRead();
    m_lasterror = m_parent_i_stream->GetLastError();
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    size_t fed = 0;
    while (fed < read) {
        const size_t take = std::min<size_t>(read - fed, blockSize - bytesInBlock);
        hasher.Add(bytes + fed, take);
        bytesInBlock += static_cast<std::uint32_t>(take);
        fed += take;
        // A complete block is digested at once, so a read that ends on a
        // block boundary leaves nothing pending.
        if (bytesInBlock == blockSize && !WriteDigest()) {
            m_lasterror = wxSTREAM_READ_ERROR;
            return fed;
        }
    }
    return read;
}
