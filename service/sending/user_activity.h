// Whether a user is at the machine: the upload is paced harder while one
// is (the activity-dependent upload limit).
//
// Thread-safety: safe from any thread.
#pragma once

// Input less than 15000 ms ago (GetLastInputTick, service/idle).
bool IsUserActive();
