// Thread and time utilities of the shared runtime. Worker threads all over
// the service are StoppableThreads (or plain wxThreads) that test their stop
// request between steps with IsStopRequested and wait with
// SleepUnlessStopped, which a stop request cuts short. Time arithmetic uses
// the conversions between milliseconds since 1970 and FILETIME units.
// IsVistaOrLater tells code that picks a system interface by version
// whether the newer interfaces are there.
//
// Thread-safety: every function is safe from any thread; StoppableThread
// states its own contract.
#pragma once

#include "runtime/threads/stop_utils.h"
#include "runtime/threads/stoppable_thread.h"
#include "runtime/threads/time_utils.h"
#include "runtime/threads/windows_version.h"
