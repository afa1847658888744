// wxNullStream: a sink that takes any amount of data, and a source of
// endless zero bytes.
#pragma once

#include <wx/stream.h>

class wxNullStream : public wxInputStream, public wxOutputStream {
public:
    wxNullStream() = default;

    wxFileOffset GetLength() const override { return 0; }

protected:
    size_t OnSysRead(void* buffer, size_t size) override;
    size_t OnSysWrite(const void*, size_t size) override { return size; }
    wxFileOffset OnSysSeek(wxFileOffset, wxSeekMode) override { return 0; }
    wxFileOffset OnSysTell() const override { return 0; }
};
