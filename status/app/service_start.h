// The status window's start of a stopped backup service, tried while the
// pipe to the service stays closed. It asks the machine's service manager
// and waits for nothing; where the manager refuses (a user it would have
// to ask for a password) nothing happens and nothing is shown.
//
// Thread-safety: safe from any thread.
#pragma once

void StartServiceIfStopped();
