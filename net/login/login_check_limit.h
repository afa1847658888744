// How often an ordinary user may have the service check a password: a
// check-only login asks the servers with the password given, and unbounded
// checks would make the service a password-guessing machine. Each uid gets
// kLoginChecksPerWindow checks in any kLoginCheckWindow; administrators log
// in for real and are not counted.
//
// Thread-safety: safe from any thread; one record for the process.
#pragma once

#include "platform/base/win_types.h"

#include <chrono>

inline constexpr int kLoginChecksPerWindow = 5;
inline constexpr std::chrono::seconds kLoginCheckWindow{60};

// Takes one check for userId at now: false when the uid has had its checks
// in the window before now.
bool TakeLoginCheck(DWORD userId, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
