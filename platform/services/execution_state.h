// SetThreadExecutionState: keeping the machine awake while work runs. With
// ES_SYSTEM_REQUIRED and ES_CONTINUOUS the process takes logind's sleep
// inhibitor (a "block" lock on "sleep", held as a descriptor) until a call
// with ES_CONTINUOUS alone gives it back. Without logind (no system bus)
// nothing is held and the call still answers as if it were, as Windows
// does on machines that never sleep.
//
// Thread-safety: safe from any thread; the inhibitor is one per process,
// as the run that takes it is one at a time.
#pragma once

#include "platform/base/win_types.h"

using EXECUTION_STATE = DWORD;
constexpr EXECUTION_STATE ES_SYSTEM_REQUIRED = 0x00000001;
constexpr EXECUTION_STATE ES_CONTINUOUS = 0x80000000;

// The previous state.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE state);
