// ShareFileCloser: closes share files on a thread of its own. Closing a
// file with blocks on disk frees them, and on a file system that discards
// freed blocks at once (ext4 mounted with discard) each such close waits
// for the disk: closing the run's last records' share files and the spares
// held up the run's end by 1-3 s. One closer serves the process; its thread
// starts with the first file handed over, and what waits when the process
// ends is closed with it.
//
// Descriptors: only the spares and the files let go after the share pool
// closed them come here, when the run makes no share file any more, so
// what waits is at most what the run's queue of records counted; the next
// run's queue waits until it is closed (WaitClosed).
//
// Thread-safety: any thread may call.
#pragma once

#include "platform/base/win_types.h"

namespace ShareFileCloser {

// Closes handle (not INVALID_HANDLE_VALUE) on the closing thread, or here
// when the thread could not start.
void CloseLater(HANDLE handle);
// Returns once every handle handed over so far is closed.
void WaitClosed();

} // namespace ShareFileCloser
