// wxWin32InputStream: reads a file through a Windows handle, so that backup
// semantics, snapshot paths and alternate streams work where a C library
// descriptor would not.
#pragma once

#include "platform/base/win_types.h"

#include <wx/stream.h>

class wxWin32InputStream : public wxInputStream {
public:
    // The handle is closed with the stream when ownsHandle is set.
    wxWin32InputStream(HANDLE handle, bool ownsHandle);
    ~wxWin32InputStream() override;
    wxWin32InputStream(const wxWin32InputStream&) = delete;
    wxWin32InputStream& operator=(const wxWin32InputStream&) = delete;

    wxFileOffset GetLength() const override;
    bool IsSeekable() const override { return true; }

protected:
    // End of file reads 0 with no error, so copy loops end there.
    size_t OnSysRead(void* buffer, size_t size) override;
    wxFileOffset OnSysSeek(wxFileOffset offset, wxSeekMode mode) override;
    wxFileOffset OnSysTell() const override;

private:
    HANDLE handle;
    bool ownsHandle;
};
