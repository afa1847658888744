// The extension's pipe thread: one connection to the service's pipe for as
// long as an active phase runs (host mode 4), whose messages go to the
// restore-progress dialog (shell/core/shell_pipe_connection.h). Opening
// retries every 250 ms; the thread's loop ends on the phase's end.
//
// Thread-safety: Start and Stop are called under ShellModuleLock, by the
// start and the end of the active phase.
#pragma once

// Starts the phase's pipe thread.
void StartShellPipeClient();
// Ends it: quits its loop once what is queued was handed to the
// connection, and waits at most 500 ms for the thread. A thread
// that has not ended by then is left running with its objects (no thread can
// be ended safely from outside); it is logged and false is returned, and the
// module never answers that it can be unloaded again.
bool StopShellPipeClient();
// A thread of an earlier phase is still running.
bool ShellPipeThreadStuck();
