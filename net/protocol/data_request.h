// The failure paths that every request on the data connection shares: a
// failed send asks the server for its reason before the connection is
// dropped, and a failed receive drops it. A request whose thread was asked
// to stop ends with CancelCode::User whatever failed.
//
// Thread-safety: as the ServerConnection they are given.
#pragma once

#include "net/protocol/server_connection.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Sends length bytes on *connection. On failure: reads the server's pending
// error reply, closes the connection with forget and returns -9 when the
// thread was asked to stop, ServerSilent when the server took nothing for
// the whole wait, SendFailed when it gave no reason, else that reason. 0
// when everything was sent.
std::int32_t SendOnDataConnection(ServerConnection& server, SocketClient** connection, const void* data,
                                  std::size_t length);
std::int32_t SendOnDataConnection(ServerConnection& server, SocketClient** connection, const wxString& text);

// After a failed receive: closes with forget; -9 when asked to stop,
// ServerSilent when the receive's wait ran out, else failure (NoReply unless
// the caller says otherwise).
std::int32_t DropAfterFailedReceive(ServerConnection& server, SocketClient** connection,
                                    std::int32_t failure);

// The held or a new data connection, unless the thread was asked to stop
// (-9).
std::int32_t OpenDataConnection(ServerConnection& server, SocketClient** connection);

// A request answered by one line: opens the data connection, sends request
// and receives the line (with its "\n") into reply. An error reply's code
// is returned with the connection dropped; 0 leaves the connection to the
// caller.
std::int32_t RequestReplyLine(ServerConnection& server, SocketClient** connection, const wxString& request,
                              std::string& reply);

// Whether text begins with "error" in any case (an error reply).
bool IsErrorReply(const char* text, std::size_t length);

// Receives until a "\n" has arrived (a reply line split over several TLS
// records is put together), at most maxLength bytes. False on a failed
// receive, a closed peer or an overlong line.
bool ReceiveLine(SocketClient& connection, std::string& text, std::size_t maxLength = 8192);
