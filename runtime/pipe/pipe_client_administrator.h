// Whether a pipe client may do what only an administrator may (extracting
// the user key): root, or a member of the administrators group named by
// the option "admingroup" (default "sudo").
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/pipes/client_credentials.h"

bool IsPipeClientAdministrator(const PipeClientCredentials& client);
