// The accounts trusted with the machine's own files (loadable modules, the
// service pipe's folder) and with serving its pipe: root (uid 0), and, when
// drive C: is not "/" (a test root or an unprivileged machine root, see
// GetMachineRoot in drive_map.h), the owner of that root folder.
//
// Thread-safety: safe from any thread.
#pragma once

#include <sys/types.h>

bool IsTrustedOwner(uid_t owner);
