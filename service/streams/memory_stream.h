// wxMemoryStream: a growable byte buffer read and written through one
// position; block signatures are built and updated in one. Two streams may
// share a buffer (the copy constructor of ByteBuffer shares the bytes).
//
// Thread-safety: a shared buffer is not locked; streams sharing one must
// live on one thread.
#pragma once

#include "runtime/text/byte_buffer.h"

#include <wx/stream.h>

class wxMemoryStream : public wxInputStream, public wxOutputStream {
public:
    // Over a new empty buffer.
    wxMemoryStream();
    // Over an existing buffer, shared.
    explicit wxMemoryStream(const ByteBuffer& buffer);
    wxMemoryStream(const wxMemoryStream&) = delete;
    wxMemoryStream& operator=(const wxMemoryStream&) = delete;

    // A shared reference to the bytes.
    ByteBuffer GetBuffer() const { return buffer; }

    // Ends the data at the current position (zero-filling up to it first).
    // False when the buffer cannot grow.
    bool Cut();

    wxFileOffset GetLength() const override { return static_cast<wxFileOffset>(buffer.GetDataLen()); }
    bool IsSeekable() const override { return true; }

protected:
    // At the end: state end of stream, 0.
    size_t OnSysRead(void* data, size_t size) override;
    // Writing past the end zero-fills the gap. A buffer that cannot grow
    // gives a write error and 0.
    size_t OnSysWrite(const void* data, size_t size) override;
    // Seeks before the start give -1; seeks past the end are allowed.
    wxFileOffset OnSysSeek(wxFileOffset offset, wxSeekMode mode) override;
    wxFileOffset OnSysTell() const override { return static_cast<wxFileOffset>(position); }

private:
    // Makes the data at least size bytes long, zero-filling new bytes.
    bool Extend(size_t size);

    ByteBuffer buffer;
    size_t position = 0;
};
