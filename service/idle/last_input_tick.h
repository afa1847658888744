// The tick of the most recent user input anywhere on the machine: the later
// of the input the service's own device reader saw (platform/input) and the
// 32-bit tick that the per-session idle reporters share. 0 when neither
// source has seen input. Used by the scheduler's idle gate and the pacing
// of file preparation and sending.
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

std::uint64_t GetLastInputTick();

// The reporters' shared value, joined to GetLastInputTick while set; null
// detaches it. The value is kept alive by the readers under way.
void SetSharedInputTick(std::shared_ptr<const std::atomic<std::uint32_t>> shared);

// The 64-bit tick of a 32-bit one (GetTickCount base) that lies at most
// 49.7 days before now, so that the wrap of the 32-bit tick never makes
// later input look older.
std::uint64_t WidenTick(std::uint32_t tick, std::uint64_t now);
