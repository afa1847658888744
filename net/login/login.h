// The login threads of the service: LoginThread checks an account with the
// servers for a LoginPipeMessage and aligns the machine's account settings
// (and, at set-up, applies the server configuration and fetches the first
// manifest); RequestLoginTokenThread fetches the web login link. Each runs
// on a detached worker thread of its own, so that the pipe stays
// responsive, replies exactly once through the pipe thread's addressed
// queue to the connection that asked, and deletes itself. A pipe client that
// is not an administrator may only check a login; the login token is
// refused to it.
//
// Used by the service's pipe dispatcher. Thread-safety: the threads share
// only the registry-backed settings (locked by the settings sections), the
// file states, the change journal, conf.dat and the manifest (their own
// locks and transactions) and the addressed queue; each has a
// ServerConnection of its own.
#pragma once

#include "net/login/login_access.h"
#include "net/login/login_thread.h"
#include "net/login/pipe_reply_address.h"
#include "net/login/request_login_token_thread.h"
