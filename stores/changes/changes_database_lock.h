// The process-wide lock of the change journal. Every access of the service
// to changes.dat holds it: a writer from construction to destruction, the
// vacuum for its whole run, each reader query for its duration; so no
// reader sees half a pass and the vacuum never runs during one.
//
// Created on first use, destroyed at process exit. Taking it waits without
// a time limit; the thread holding it may take it again (each take needs
// its release, on the same thread).
#pragma once

#include "stores/database/store_lock.h"

// Takes (true) or releases (false) the lock.
void LockChangesDatabase(bool take);

// Holds the lock for its lifetime.
using ChangesDatabaseLock = StoreLock<LockChangesDatabase>;
