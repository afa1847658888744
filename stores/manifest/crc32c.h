// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78) over a byte range,
// the checksum that the manifest keeps per file over its name and patch
// lines.
//
// Thread-safety: a pure function.
#pragma once

#include <cstddef>
#include <cstdint>

// Runs the CRC over the bytes, continuing from crcRegister: per byte,
// register = (register >> 8) ^ table[(register ^ byte) & 0xFF]. No initial
// or final inversion happens here, so one checksum may be continued across
// calls; callers start the register at 0xFFFFFFFF and invert it at the end.
void UpdateCrc32c(std::uint32_t& crcRegister, std::size_t length, const void* bytes);
