// The extension module's side of the core, as the shell tests stand it in
// (namespace_folder_test.cpp defines it): the module references that live
// objects hold, and the pipe queue, where a test reads what is sent.
#pragma once

#include <atomic>

class BroadcastQueue;

// Atomic: a wait thread lets its reference go.
extern std::atomic<int> moduleReferences;
extern BroadcastQueue* testPipeQueue;
