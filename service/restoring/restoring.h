// Restoring files from the data server: the restore session
// (restore_session.h), which reads each file from the connection through
// the restore streams, and the target side (restore_target.h), which
// writes it into place with the file-system identity of the user who asked
// for the restore.
//
// Users: the restore agent, with the files of one restore request and the
// requester recorded with it (stores/restores).
// Thread-safety: everything runs on the restoring thread; progress leaves
// it only through the status queue.
#pragma once

#include "service/restoring/restore_session.h"
#include "service/restoring/restore_target.h"
