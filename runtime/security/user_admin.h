// Whether the calling process's user is an administrator: root, or a member
// of the administrators group that the option "admingroup" names (default
// "sudo"), the one rule of the system (runtime/pipe/pipe_client_administrator.h).
// The service's command-line modes ask it before they send what only an
// administrator may; the pipe dispatcher asks about a client by its
// credentials instead, as the pipe learns them.
//
// Thread-safety: safe from any thread.
#pragma once

// False when the user cannot be determined.
bool IsUserAdmin();
