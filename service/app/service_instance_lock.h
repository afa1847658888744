// One service per machine folder: two services on one Data folder would
// run their backups and restores on the same databases side by side. The
// service holds a lock on a file of its Data folder from its start to its
// end; the kernel lets it go when the process ends, however it ends.
//
// Thread-safety: called once, by the service's start.
#pragma once

// Takes the lock for the rest of the process. False, logged, when another
// process holds it or the lock file cannot be had.
bool TakeServiceInstanceLock();
