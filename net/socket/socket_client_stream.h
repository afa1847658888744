// A connection as an input and output stream of the base library, so that
// stream filters (inflating, chunked decoding) read straight from a socket.
//
// Thread-safety: as the client it wraps.
#pragma once

#include "net/socket/socket_client.h"

#include <wx/stream.h>

// Reads and writes through a client it does not own; the client must
// outlive the stream. A failed read closes the connection.
class wxSocketClientStream : public wxInputStream, public wxOutputStream {
public:
    explicit wxSocketClientStream(SocketClient* client);
    ~wxSocketClientStream() override;

    bool IsSeekable() const override { return false; }
    // True when a read would not wait.
    bool CanRead() const override;

protected:
    size_t OnSysRead(void* buffer, size_t size) override;
    size_t OnSysWrite(const void* buffer, size_t size) override;
    wxFileOffset OnSysSeek(wxFileOffset, wxSeekMode) override { return wxInvalidOffset; }
    wxFileOffset OnSysTell() const override { return wxInvalidOffset; }

private:
    SocketClient* client;
};
