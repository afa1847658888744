/*
 * Passes stream reads and writes straight to the client and turns its failures into stream errors.
 */
#include "net/socket/socket_client_stream.h"

wxSocketClientStream::wxSocketClientStream(SocketClient* client) : client(client) {}

wxSocketClientStream::~wxSocketClientStream() = default;

bool wxSocketClientStream::CanRead() const
{
    return client->CanRead();
}

size_t wxSocketClientStream::OnSysRead(void* buffer, size_t size)
{
    std::size_t received = size;
    if (client->Receive(buffer, received))
        return received;
    // Each base has its own m_lasterror, so the side is named; a peer's orderly close lands here
    // too.
    wxInputStream::m_lasterror = wxSTREAM_READ_ERROR;
    client->Close();
    return 0;
}

size_t wxSocketClientStream::OnSysWrite(const void* buffer, size_t size)
{
    if (client->Send(buffer, size))
        return size;
    wxOutputStream::m_lasterror = wxSTREAM_WRITE_ERROR;
    return 0;
}
