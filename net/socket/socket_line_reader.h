// Protocol lines read from a connection. A server's reply may arrive in any
// number of pieces (TLS records, TCP segments), so a line is gathered until
// its line feed, within a size cap. Bytes that arrive after the line feed
// stay buffered for the next ReadLine or Read.
//
// Thread-safety: as the client it reads from.
#pragma once

#include "net/socket/socket_client.h"

#include <cstddef>
#include <string>

class SocketLineReader {
public:
    // Reads from client, which must outlive the reader.
    explicit SocketLineReader(SocketClient& client) : client(client) {}

    // The next line without its "\n" (a "\r" before it is kept). False when
    // the connection failed or closed first, the calling thread was asked to
    // stop (IsStopRequested tells which), or no line feed came within
    // maxLength bytes (the buffered bytes are then dropped).
    bool ReadLine(std::string& line, std::size_t maxLength = defaultMaxLineLength);

    // Raw bytes after the lines: what is buffered first, then the client.
    // size in: the buffer's size, out: the bytes given (at least one on
    // success).
    bool Read(void* buffer, std::size_t& size);

    static constexpr std::size_t defaultMaxLineLength = 65536;

private:
    SocketClient& client;
    std::string pending;
};
