// Network-share credentials: backup sets may name folders on network shares
// (UNC paths), and the service keeps a user name and a password for each
// such share and connects the share itself before a backup.
//
// The user names live in the machine section "network_user" (one REG_SZ per
// share, named by the share path), the passwords in the section
// "network_auth" as protected values sealed for the account that wrote them,
// so that only the service can read back what the service stored. The backup
// run lists, connects and forgets shares; the pipe dispatcher stores the
// passwords the desktop programs send; the configuration store lists shares;
// the path-selection walk, environment expansion and the backup run ask
// whether a path lies on a stored share or a share lies below a folder.
//
// Thread-safety: a NetworkShareCredentials record and a share set belong to
// the one caller that made them; the functions keep no state of their own.
#pragma once

#include "runtime/shares/network_share_credentials.h"
#include "runtime/shares/network_share_set.h"
#include "runtime/shares/share_connection.h"
#include "runtime/shares/stored_network_shares.h"
