// Security helpers of the shared runtime: SIDs held by reference count and
// the well-known SIDs (sid_handle.h), the privileges of the service's token
// (token_privileges.h), whether the user is an administrator
// (user_admin.h) and the paging files that no backup includes
// (paging_files.h).
//
// Users: the service's start-up and command-line modes, the pipe
// dispatcher, the path patterns (which leave out the service accounts) and
// the always-excluded list.
//
// Thread-safety: every function is safe from any thread; nothing keeps
// state but the holders' reference counts.
#pragma once

#include "runtime/security/paging_files.h"
#include "runtime/security/sid_handle.h"
#include "runtime/security/token_privileges.h"
#include "runtime/security/user_admin.h"
