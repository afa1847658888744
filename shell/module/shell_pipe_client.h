// The extension's pipe thread: one connection to the service's pipe for as
// long as an active phase runs (host mode 4), whose messages go to the
// restore-progress dialog (shell/core/shell_pipe_connection.h). Opening
// retries every 250 ms; the thread's loop ends on the phase's end.
//
// A thread that does not end within 500 ms of the phase's end (a handler
// of its loop that waits) is kept running with its objects, as no thread
// can be ended safely from outside. The process has one pipe loop, so the
// next phase starts a thread of its own only once that one has ended; it is
// joined and deleted then, and the module does not answer that it can be
// unloaded while it runs.
//
// Thread-safety: Start and Stop are called under ShellModuleLock, by the
// start and the end of the active phase; a lock of the client's own guards
// the threads, so every call is safe from any thread.
#pragma once

// Starts the phase's pipe thread; none while a thread of an earlier phase
// still runs (logged).
void StartShellPipeClient();
// Ends it: quits its loop once what is queued was handed to the
// connection, and waits at most 500 ms for the thread. False, logged, when
// it has not ended by then and is left running.
bool StopShellPipeClient();
// A thread of an earlier phase is still running.
bool ShellPipeThreadStuck();
