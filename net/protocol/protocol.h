// The connection layer under every server request: ServerConnection holds
// the data-server and client-server endpoints and one open connection to
// each, opened directly or through an HTTP proxy tunnel, reused by the
// following requests and dropped after a failure. A new data connection
// starts with the protocol_version exchange, which tells the server's
// version. The data server's error replies are parsed here too.
//
// Conventions of the data server's line protocol: every line is UTF-8
// ended by a single "\n"; numbers are decimal; replies are read in blocks
// of at most 8192 bytes; a reply beginning "error" (any case) is an error
// reply "error:<code> <text>\n".
//
// Used by the API requests (net/api), the data sessions and the login
// threads. Thread-safety: a ServerConnection is used by one thread at a
// time; the proxy cache behind FindProxy is shared and locked.
#pragma once

#include "net/protocol/error_reply.h"
#include "net/protocol/server_connection.h"
#include "net/protocol/server_version.h"
