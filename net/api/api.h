// The HTTP API of the client server, as ServerConnection requests:
// machine information (encryption type and quota), the server
// configuration with its update notice (HEAD first when a configuration is
// stored, then GET into a temporary file that is validated as a
// configuration database), setting the machine's encryption type, the web
// login link, and the client-update download (https only, through a proxy
// tunnel when there is a proxy), which keeps a file only when its SHA-1 is
// the hash the servers named. Also the download of a configuration's
// encryption key for the merge (only a 200 body is a key).
//
// Every request runs on the client connection of its ServerConnection
// (net/protocol), sends "Host" and "User-Agent", and where an account is
// involved "Authorization: Basic" with the SHA-1 of the user name. Results
// are ResultCode values (net/reply_codes.h).
//
// Used by the backup run and the login threads. Thread-safety: a request
// runs on the thread that owns its ServerConnection; update downloads of
// different threads are serialised by a process-wide lock.
#pragma once

#include "net/api/api_request.h"
#include "net/api/basic_credential.h"
#include "net/api/download_key_file.h"
#include "net/api/file_digest.h"
#include "net/api/machine_info_body.h"
#include "net/protocol/server_connection.h"
