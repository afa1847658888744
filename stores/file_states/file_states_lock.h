// The process-wide lock of the file states. Every FileStateDb operation
// holds it from just after its open to its end, so that the operations of
// the service's threads (each with a FileStateDb of its own) never
// interleave, reads included; opening is not serialised.
//
// Created on first use. Taking it waits without a time limit; the thread
// holding it may take it again (each take needs its release, on the same
// thread).
#pragma once

#include "stores/database/store_lock.h"

// Takes (true) or releases (false) the lock.
void LockFileStates(bool take);

// Holds the lock for its lifetime.
using FileStatesLock = StoreLock<LockFileStates>;
