// An output stream onto an open file handle, for the bodies the API
// requests download into files (the server configuration, the update).
// It writes through and never closes the handle.
//
// Thread-safety: belongs to the thread that writes.
#pragma once

#include "platform/files/files.h"

#include <wx/stream.h>

class HandleOutputStream : public wxOutputStream {
public:
    explicit HandleOutputStream(HANDLE file) : file(file) {}

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override;

private:
    HANDLE file;
};
