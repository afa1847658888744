// How a request tells a server that stopped answering from other failures:
// a wait of its connection that ran out its bound (SocketClient::WentSilent)
// makes the request end with ResultCode::ServerSilent, which callers do not
// retry.
//
// Thread-safety: as the connection it is given.
#pragma once

#include "net/socket/socket_client.h"

#include <cstdint>

// After a failed operation on connection: ServerSilent, logged, when one of
// its waits ran out its bound; else failure.
std::int32_t FailureOrSilence(const SocketClient& connection, std::int32_t failure);
