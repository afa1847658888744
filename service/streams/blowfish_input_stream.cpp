/*
 * Reads ciphertext from the source into the caller's buffer, deciphers the whole blocks in place
 * and returns the plaintext. Bytes past the last whole block go back to the source for the next
 * read. It then looks one block further: when nothing follows, the blocks just read hold the
 * padding, which is cut off, and the stream ends.
 */
#include "service/streams/blowfish_input_stream.h"

#include "runtime/log/log.h"
#include "service/streams/blowfish_blocks.h"

namespace {

// End of stream is not a failure here: a source may set it on a short read that still delivered
// bytes to decipher.
bool IsFailed(const wxInputStream& stream)
{
    const wxStreamError state = stream.GetLastError();
    return state == wxSTREAM_READ_ERROR || state == wxSTREAM_WRITE_ERROR;
}

} // namespace

wxBlowfishInputStream::wxBlowfishInputStream(wxInputStream& source, const BF_KEY& keySchedule)
    : wxFilterInputStream(source), keySchedule(keySchedule)
{
}

size_t wxBlowfishInputStream::OnSysRead(void* buffer, size_t size)
{
    if (m_lasterror != wxSTREAM_NO_ERROR || size == 0)
        return 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    const size_t read = m_parent_i_stream->Read(bytes, size).LastRead();
    if (IsFailed(*m_parent_i_stream)) {
        m_lasterror = wxSTREAM_READ_ERROR;
        return 0;
    }
    if (read == 0) {
        m_lasterror = wxSTREAM_EOF;
        return 0;
    }
    // A read of 20 bytes gives whole = 16; the other 4 are pushed back and come first in the next
    // read.
    size_t whole = read / kBlowfishBlockSize * kBlowfishBlockSize;
    if (whole < read)
        m_parent_i_stream->Ungetch(bytes + whole, read - whole);
    if (whole == 0) {
        // A read of at least 8 bytes came back shorter: the data ended in
        // the middle of a block.
        LogError("wxBlowfishInputStream: data ends with a partial block of %u bytes", unsigned(read));
        m_lasterror = wxSTREAM_READ_ERROR;
        return 0;
    }
    DecipherBlocks(keySchedule, bytes, bytes, whole / kBlowfishBlockSize);

    // Only the last block of the data holds the padding: look ahead to learn
    // whether these blocks end it.
    unsigned char lookAhead[kBlowfishBlockSize];
    const size_t ahead = m_parent_i_stream->Read(lookAhead, sizeof lookAhead).LastRead();
    if (IsFailed(*m_parent_i_stream)) {
        m_lasterror = wxSTREAM_READ_ERROR;
        return 0;
    }
    if (ahead > 0) {
        m_parent_i_stream->Ungetch(lookAhead, ahead);
    } else {
        const size_t padding = BlowfishPaddingLength(bytes, whole);
        paddingRemoved = padding != 0;
        if (!paddingRemoved) {
            LogError("wxBlowfishInputStream: invalid padding at the end of the data");
            m_lasterror = wxSTREAM_READ_ERROR;
            return 0;
        }
        // With whole = 16 and a padding of 3, 13 bytes are returned; a lone block of padding
        // returns 0 with end of stream set.
        whole -= padding;
        m_lasterror = wxSTREAM_EOF;
    }
    total += static_cast<std::int64_t>(whole);
    return whole;
}
