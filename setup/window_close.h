// Asking the windows of running programs to close, for the installer
// helper's PostProcessCloseMessage, within bounds: the installer runs as
// root and waits for the call, while the programs asked may be any user's
// and may list many windows and answer none. So each process has one bound
// for its listing and all its windows together, and the whole call a
// ceiling, however many windows and processes there are.
//
// Thread-safety: keeps no state; calls are independent.
#pragma once

#include "platform/base/win_types.h"

#include <vector>

struct CloseBounds {
    DWORD perProcess; // milliseconds for one process, all its windows together
    DWORD overall;    // milliseconds for the whole call
};

// A process gets what one sent message may take (SendMessageTimeout); the
// call what two such processes may.
inline constexpr CloseBounds kInstallerCloseBounds{30000, 60000};

// Asks each top-level window of each process, in order, to close: with
// viaCommand the close command is sent and its answer awaited, else WM_CLOSE
// is posted. A process's windows left when its bound has passed are given
// up on, and no process is begun once the overall bound has passed; a
// process's listing, bounded by itself (window_messages.h), may run past
// both. True when some window was listed, answering or not.
bool CloseProcessWindows(const std::vector<DWORD>& processes, bool viaCommand, const CloseBounds& bounds);
