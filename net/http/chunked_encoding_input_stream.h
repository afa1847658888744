// The chunk framing of the data server's manifest body, decoded as a
// stream filter: chunks of a decimal size line ended by "\n" and exactly
// that many bytes, with no line end behind the data; size 0 (or a size line
// that does not start with a number) ends the body. Size lines are read in
// pieces of at most 100 bytes and the bytes behind them are put back into
// the source, so the source must accept Ungetch.
//
// Thread-safety: as its source stream.
#pragma once

#include <wx/stream.h>

#include <cstdint>

class wxChunkedEncodingInputStream : public wxFilterInputStream {
public:
    explicit wxChunkedEncodingInputStream(wxInputStream& source);

    bool IsSeekable() const override { return m_parent_i_stream->IsSeekable(); }
    char Peek() override { return m_parent_i_stream->Peek(); }
    bool CanRead() const override { return m_parent_i_stream->CanRead(); }

protected:
    // End of stream after the last chunk; a read error when a size line has
    // no line end within 100 bytes or holds a negative or oversized number.
    size_t OnSysRead(void* buffer, size_t size) override;
    wxFileOffset OnSysSeek(wxFileOffset, wxSeekMode) override { return wxInvalidOffset; }
    wxFileOffset OnSysTell() const override { return wxInvalidOffset; }

private:
    // Reads the next size line; false when the stream ended (last error set).
    bool StartChunk();

    std::int32_t chunkLeft = 0;
    bool ended = false;
};
