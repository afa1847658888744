// The file states: the backup state of every file the service has seen, in
// the table file_states of state.dat. The backup run reconciles them with
// the manifest, marks files during the run and records what was sent; the
// sender clears them. Only the service uses them.
//
// file_state_db.h      FileStateDb, the access to the table
// file_states_lock.h   the process-wide lock of every operation
// cancelled_exception.h  a stop request ending long work
//
// Thread-safety: a FileStateDb belongs to one thread; the lock keeps the
// threads' operations apart.
#pragma once

#include "stores/file_states/cancelled_exception.h"
#include "stores/file_states/file_state_db.h"
#include "stores/file_states/file_states_lock.h"
