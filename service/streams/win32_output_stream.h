// wxWin32OutputStream: writes a file through a Windows handle; the same
// handle, with the same file pointer, can be read back through its input
// side.
#pragma once

#include "platform/base/win_types.h"

#include <wx/stream.h>

class wxWin32OutputStream : public wxOutputStream, public wxInputStream {
public:
    // The handle is closed with the stream when ownsHandle is set.
    wxWin32OutputStream(HANDLE handle, bool ownsHandle);
    ~wxWin32OutputStream() override;
    wxWin32OutputStream(const wxWin32OutputStream&) = delete;
    wxWin32OutputStream& operator=(const wxWin32OutputStream&) = delete;

    wxFileOffset GetLength() const override;
    bool IsSeekable() const override { return true; }

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override;
    size_t OnSysRead(void* buffer, size_t size) override;
    wxFileOffset OnSysSeek(wxFileOffset offset, wxSeekMode mode) override;
    wxFileOffset OnSysTell() const override;

private:
    HANDLE handle;
    bool ownsHandle;
};
