// Whether the computer is in standby, as the control handler learns it from
// power notices: the scheduler holds back backups meanwhile and clears the
// flag itself when it sees the machine run again.
//
// Thread-safety: every member is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <atomic>

struct StandbyState {
    std::atomic<bool> inStandby{false};
    std::atomic<ULONGLONG> standbyTick{0}; // GetTickCount64 of the last standby notice
    std::atomic<ULONGLONG> resumeTick{0};  // GetTickCount64 of the last resume notice
};

StandbyState& GetStandbyState();
