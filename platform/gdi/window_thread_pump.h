// The draining side of window threads (window_threads.h), apart from the
// window calls, so that code that knows windows by another handle type may
// drive them too.
//
// Thread-safety: on the thread that drains the queues (the GUI thread).
#pragma once

#include <cstddef>

// For tests without a desktop: threads are kept for PumpWindowThreads.
void SetHeadlessWindowThreads(bool on);
// Hands out every queued message and due timer, and ends the threads that
// quit, until none is left; the backend's callOnGuiThread runs it.
void PumpWindowThreads();
// The window threads not ended yet.
std::size_t CountWindowThreads();
