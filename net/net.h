// Server communication: everything the service says to the backup servers.
//
// The data server speaks a line protocol of the system's own (manifest
// exchange, backup and restore sessions), the client server an HTTP API;
// both run over TLS connections of the socket client (socket/), which
// verifies every server against the CA certificates of the Config folder
// and presents the client certificate kept there. Every request ends in one
// result code (reply_codes.h). The backup run, the sender, the restore
// agent, the bandwidth test and the login threads of the service use this
// module; the desktop programs link it for the login requests.
//
// Thread-safety: the TLS context is process-wide. InitializeNetwork builds
// it at service start before any worker thread runs, and CleanUpSsl frees it
// in the stop routine after the workers have ended; in between it is only
// read. A client object is used by one thread at a time. Server sessions run
// on the calling worker thread, and every wait inside them (connect, send,
// receive, handshake) ends when that thread is asked to stop: the request
// then returns CancelCode::User (-9).
#pragma once

#include "net/auth/auth.h"
#include "net/http/http.h"
#include "net/proxy/proxy.h"
#include "net/reply_codes.h"
#include "net/socket/socket_client.h"
#include "net/socket/socket_client_stream.h"
#include "net/socket/ssl_socket_client.h"
