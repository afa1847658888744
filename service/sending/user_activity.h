// Whether a user is at the machine: the upload is paced harder while one
// is (the activity-dependent upload limit).
//
// Thread-safety: safe from any thread.
#pragma once

#include <cstdint>

// The tick (GetTickCount base) of the latest user input: the service's own
// GetLastInputInfo time; the per-session idle reporters' shared tick joins
// it once the service shares one.
std::uint32_t GetLastUserInputTick();

// Input less than 15000 ms ago.
bool IsUserActive();
