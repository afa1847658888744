// The bytes of the instance socket's requests and answers
// (instance_socket.h), for both its ends: whole writes, reads of an exact
// size within a bound, and numbers in little-endian order.
//
// Thread-safety: the functions keep no state.
#pragma once

#include "platform/base/win_types.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// Deadlines of exchanges made of several waits, each given what is left.
std::chrono::steady_clock::time_point DeadlineAfter(DWORD milliseconds);
// 0 once the deadline has passed.
DWORD MillisecondsLeft(std::chrono::steady_clock::time_point deadline);

// Waits up to milliseconds for the connection to be readable (or at its
// end); false when it is not by then or the wait fails.
bool WaitReadable(int connection, DWORD milliseconds);

// Exactly size bytes, all within milliseconds however the peer splits
// them. False with the last error WAIT_TIMEOUT (the peer stalled),
// ERROR_BROKEN_PIPE (it closed first) or that of the read.
bool ReceiveExactly(int connection, void* data, size_t size, DWORD milliseconds);

// All of size bytes, without the SIGPIPE a plain write raises when the
// peer has gone. False with the last error of the send; the socket's send
// time-out bounds it.
bool SendAll(int connection, const void* data, size_t size);

template <typename Number>
void AppendLittleEndian(std::string& bytes, Number value)
{
    for (size_t i = 0; i < sizeof value; ++i)
        bytes += char(std::uint64_t(value) >> (8 * i));
}

template <typename Number>
Number ReadLittleEndian(const unsigned char* bytes)
{
    std::uint64_t value = 0;
    for (size_t i = 0; i < sizeof(Number); ++i)
        value |= std::uint64_t(bytes[i]) << (8 * i);
    return Number(value);
}
