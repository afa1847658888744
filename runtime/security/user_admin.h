// Whether the calling process is an administrator: uid 0, or a process
// that holds the administrators group that the option "admingroup" names
// (default "sudo"), the one rule of the system
// (runtime/pipe/pipe_client_administrator.h), applied to what this process
// would present at the pipe. The service's command-line modes ask it before
// they send what only an administrator may; the pipe dispatcher asks about a
// client by its credentials instead, as the pipe learns them.
//
// Thread-safety: safe from any thread.
#pragma once

bool IsUserAdmin();
