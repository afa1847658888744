// Whether a pipe client may do what only an administrator may (extracting
// the user key, managing the account): uid 0, or a process that holds the
// administrators group named by the option "admingroup" as root wrote it
// (default "sudo") among the groups the socket reported for it. This is the
// one rule of the system; the account database is not asked.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/pipes/client_credentials.h"

#include <wx/string.h>

bool IsPipeClientAdministrator(const PipeClientCredentials& client);

// The name of the administrators group: the option "admingroup", "sudo"
// when it is not set. The least-privilege set-up gives this group the
// service's shared folders and keys.
wxString GetAdministratorsGroupName();
